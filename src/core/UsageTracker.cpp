/*
 * Builds usage records with their cost already worked out and stores them in the model context.
 * Both recording methods give up when no context is set, otherwise fill a record and pass it to
 * book, which inserts and saves it. recordLLMCall only builds; recordLanguageModelCall calls it
 * with a fresh id and the present time.
 */
#include "core/UsageTracker.h"

#include "base/Clock.h"
#include "core/APIPricing.h"
#include "model/APIUsageRecord.h"
#include "model/store/ModelContext.h"

namespace tirn {

UsageTracker& UsageTracker::shared()
{
    static UsageTracker tracker;
    return tracker;
}

void UsageTracker::recordTranscription(TranscriptionProvider provider, const QString& model, double audioSeconds,
                                       double addOnPerMinute)
{
    // book uses the context without testing it, so the test has to come first here. The length is
    // tested as !(x > 0) because x <= 0 is false for NaN and would let it through.
    if (!m_modelContext || !(audioSeconds > 0))
        return;
    auto record = std::make_shared<APIUsageRecord>();
    record->date = Clock::now();
    record->providerRaw = transcription_provider::rawValue(provider);
    record->model = model;
    record->kindRaw = APIUsageRecord::transcriptionKind();
    record->audioSeconds = audioSeconds;
    record->costUSD = APIPricing::transcriptionCost(model, audioSeconds, addOnPerMinute);
    book(record);
}

void UsageTracker::recordLanguageModelCall(AIProvider provider, const QString& model, qint64 inputTokens,
                                           qint64 outputTokens)
{
    if (!m_modelContext)
        return;
    book(recordLLMCall(QUuid::createUuid(), Clock::now(), provider, model, inputTokens, outputTokens));
}

void UsageTracker::book(const std::shared_ptr<APIUsageRecord>& record)
{
    m_modelContext->insert(record);
    // A failed save keeps the row pending: the context's next save writes it.
    (void)m_modelContext->save();
}

std::shared_ptr<APIUsageRecord> UsageTracker::recordLLMCall(const QUuid& id, const QDateTime& date, AIProvider provider,
                                                            const QString& model, qint64 inputTokens,
                                                            qint64 outputTokens)
{
    auto record = std::make_shared<APIUsageRecord>();
    record->id = id;
    record->date = date;
    record->providerRaw = ai_provider::rawValue(provider);
    record->model = model;
    record->kindRaw = APIUsageRecord::aiKind();
    record->inputTokens = inputTokens;
    record->outputTokens = outputTokens;
    // The cost is stored as worked out now, from the same model and token counts the record keeps.
    record->costUSD = APIPricing::llmCost(model, inputTokens, outputTokens);
    return record;
}

} // namespace tirn

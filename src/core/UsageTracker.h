#pragma once

#include "model/AIProvider.h"
#include "model/TranscriptionProvider.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>

namespace tirn {

class APIUsageRecord;
class ModelContext;

// Writes the usage record of every billed speech-to-text call, and builds those of
// language-model calls. On-device engines are never recorded. Main thread.
class UsageTracker {
public:
    static UsageTracker& shared();

    // The application's main context, set once at start-up; calls made before are dropped.
    // Whoever sets it clears it before the context goes away.
    ModelContext* modelContext() const { return m_modelContext; }
    void setModelContext(ModelContext* context) { m_modelContext = context; }

    // Records and saves at once (SQLite): the call is paid, and a run that ends right after it
    // must not lose its cost. One row's save takes about half a millisecond. Audio of no
    // positive length (0, negative, NaN) is not billed and leaves no record. A failed save
    // leaves the row to the context's next save.
    void recordTranscription(TranscriptionProvider provider, const QString& model, double audioSeconds,
                             double addOnPerMinute);

    // Records a language-model call and saves at once, as above. Dropped without a context.
    void recordLanguageModelCall(AIProvider provider, const QString& model, qint64 inputTokens, qint64 outputTokens);

    // A new record, not inserted anywhere: the caller inserts it on the context's thread.
    static std::shared_ptr<APIUsageRecord> recordLLMCall(const QUuid& id, const QDateTime& date, AIProvider provider,
                                                         const QString& model, qint64 inputTokens, qint64 outputTokens);

private:
    void book(const std::shared_ptr<APIUsageRecord>& record);

    ModelContext* m_modelContext = nullptr;
};

} // namespace tirn

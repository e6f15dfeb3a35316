/*
 * Gives a category to dictations that have none, chunk by chunk, through a cloud model or the
 * on-device one. `run` takes the waiting dictations newest first, sends each chunk as numbered
 * lines, gets back a map from line number to category, writes categories and cost shares into the
 * records and saves before the next chunk. `autoClassifyIfNeeded` starts the same pass detached
 * once enough dictations wait. `m_isClassifying` keeps two passes from overlapping: it is raised
 * before the first suspension and has to be lowered on each way out after that.
 */
#include "ai/CategorizationManager.h"

#include "ai/AIModelResolver.h"
#include "ai/ChatMessage.h"
#include "ai/GenClassificationBatch.h"
#include "ai/LanguageModelClient.h"
#include "ai/OnDeviceGeneration.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/Observable.h"
#include "base/TextCounting.h"
#include "model/Transcription.h"
#include "model/store/ModelContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

// A text of spaces alone has nothing to classify. Any stored `categoryRaw`, whatever it says,
// keeps the record out.
bool isClassifiable(const Transcription& t)
{
    return !t.categoryRaw && !t.text.trimmed().isEmpty();
}

// What isClassifiable says, asked of SQLite.
FetchDescriptor<Transcription> unclassified()
{
    FetchDescriptor<Transcription> descriptor;
    // Has to stay in step with `isClassifiable`: the count compared with the threshold rests on
    // this query alone, while fetched records go through both.
    descriptor.where = {ColumnMatch::isNull(QStringLiteral("categoryRaw")),
                        ColumnMatch::notBlank(QStringLiteral("text"))};
    return descriptor;
}

// A pass nobody waits for: its count goes unread.
QCoro::Task<> classifyPass(CategorizationManager* manager)
{
    co_await manager->run();
}

} // namespace

CategorizationManager& CategorizationManager::shared()
{
    static CategorizationManager* manager = new CategorizationManager; // lives as long as the application
    return *manager;
}

void CategorizationManager::setClassifying(bool value)
{
    setIfChanged(this, m_isClassifying, value, &CategorizationManager::isClassifyingChanged);
}

// The field is optional: the value is compared and stored as one.
void CategorizationManager::setLastSummary(const QString& value)
{
    // An unset summary equals no text, not even an empty one, so the first value set on it is
    // always announced.
    if (m_lastSummary == value)
        return;
    m_lastSummary = value;
    Q_EMIT lastSummaryChanged(m_lastSummary);
}

// Built on the first call and kept, so the reference stays valid across suspensions. The shape
// asked for is the one `parseReply` reads: renaming "i" or "category" here alone would make the
// replies unreadable.
const QString& CategorizationManager::systemPrompt()
{
    static const QString text =
        QStringList{
            QStringLiteral("You classify dictated texts into EXACTLY one category. Use these definitions:"),
            QStringLiteral(
                "- ai_prompt: an instruction or question written FOR an AI assistant/chatbot — e.g. \"write a function "
                "that…\", \"summarize this\", \"rephrase the following\", \"act as a…\", \"generate…\", \"explain…\". "
                "If "
                "the text is telling an AI what to do or asking it something, it is ai_prompt — even if it sounds "
                "casual."),
            QStringLiteral("- work_message: a message to a colleague or client about work (chat/Slack/Teams)."),
            QStringLiteral("- email: an email (greeting/sign-off, or clearly an email body)."),
            QStringLiteral("- document: notes, an article, a report, or longer standalone writing meant to be kept."),
            QStringLiteral("- other_task: a reminder, to-do, or short note to self."),
            QStringLiteral("- personal_message: a casual message to a friend or family member."),
            QStringLiteral(
                "When unsure between ai_prompt and personal_message: if it reads like a command or request aimed at a "
                "tool/assistant, choose ai_prompt."),
            QStringLiteral(
                "For EACH numbered item, reply with ONLY a JSON array, one object per item, in this exact shape:"),
            QStringLiteral("[{\"i\": 0, \"category\": \"ai_prompt\"}, {\"i\": 1, \"category\": \"email\"}]"),
            QStringLiteral("No prose, no code fences, nothing else."),
        }
            .join(QLatin1Char('\n'));
    return text;
}

// Says nothing of numbers or JSON: on the device the answer comes as a `GenClassificationBatch`,
// and the prompt in `classifyOnDevice` asks for the order.
const QString& CategorizationManager::onDeviceInstructions()
{
    static const QString text = QStringLiteral(
        "You classify dictated texts into one category. ai_prompt = an instruction or question written FOR an AI "
        "assistant (write, summarize, rephrase, act as, generate, explain…) — choose this whenever the text is a "
        "command/request aimed at a tool. other_task = a reminder or to-do. work_message = a work chat message. "
        "document = notes or an article. email = an email. personal_message = a casual message to a friend or family "
        "member.");
    return text;
}

// Line feeds become spaces so that one dictation stays one item line: at position 3, "Bonjour" and
// "à demain" on two lines give "3: Bonjour à demain". The cut to `lineLength` applies to the text,
// without the number in front.
QString CategorizationManager::itemLine(int position, const QString& text)
{
    QString line = text.trimmed();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QString::number(position) + QStringLiteral(": ") + text_counting::prefix(line, lineLength);
}

// Positions start again at 0 in each chunk. They are the only link between an answer and its
// record: `run` looks the categories up by the same index.
QString CategorizationManager::itemLines(const std::vector<std::shared_ptr<Transcription>>& chunk)
{
    QStringList lines;
    for (size_t p = 0; p < chunk.size(); ++p)
        lines << itemLine(int(p), chunk[p]->text);
    return lines.join(QLatin1Char('\n'));
}

std::map<qint64, TranscriptionCategory> CategorizationManager::parseReply(const QString& reply)
{
    // Taken from the first "[" to the last "]", so a code fence or a sentence around the array
    // does no harm. A stray bracket in that sentence makes the parse fail, and the map is then
    // empty.
    const qsizetype open = reply.indexOf(QLatin1Char('['));
    const qsizetype close = reply.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || open >= close)
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};

    // Every element must carry an integer "i" and a text "category", or the reply is unreadable.
    std::vector<std::pair<qint64, QString>> items;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject item = v.toObject();
        const QJsonValue i = item.value(QStringLiteral("i"));
        const QJsonValue category = item.value(QStringLiteral("category"));
        if (!v.isObject() || !i.isDouble() || !category.isString())
            return {};
        const double d = i.toDouble();
        // 1.0 passes and 1.5 does not. The bound stays below 2^53, where a double still holds each
        // integer exactly, and makes the conversion to qint64 well defined.
        if (std::floor(d) != d || std::abs(d) > 9.0e15)
            return {};
        items.emplace_back(qint64(d), category.toString());
    }
    std::map<qint64, TranscriptionCategory> map;
    for (const auto& [i, name] : items) {
        if (name.isEmpty())
            continue;
        // A name that yields no category loses only its own item, whereas a malformed element
        // above voids the whole reply. When a number comes twice, the last usable category wins.
        if (const auto category = transcription_category::fromModelOutput(name))
            map[i] = *category;
    }
    return map;
}

std::vector<std::shared_ptr<Transcription>> CategorizationManager::fetchUnclassified(bool newestFirst) const
{
    if (!m_modelContext)
        return {};
    FetchDescriptor<Transcription> descriptor = unclassified();
    if (newestFirst)
        descriptor.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
    auto fetched = m_modelContext->fetch<Transcription>(descriptor);
    if (!fetched)
        return {};
    std::vector<std::shared_ptr<Transcription>> out;
    // The query narrows the records down; `isClassifiable` then has the last word, on the values
    // the objects hold now.
    for (auto& t : *fetched)
        if (isClassifiable(*t))
            out.push_back(std::move(t));
    return out;
}

// Counted by the store, without loading the records. A failed count reads as 0, which keeps an
// automatic pass from starting.
qsizetype CategorizationManager::classifiableCount() const
{
    if (!m_modelContext)
        return 0;
    return m_modelContext->fetchCount(unclassified()).value_or(0);
}

void CategorizationManager::autoClassifyIfNeeded()
{
    // Without a usable key a pass would only fail: the store is not even asked.
    if (m_isClassifying || !m_claude || !m_modelContext
        || !m_claude->mayHaveKey(AIModelResolver::provider(AIFeature::categorization))
        || classifiableCount() < threshold)
        return;
    debugLog(QStringLiteral("APP categorization: seuil atteint → auto-classification"), QStringLiteral("FLOW"));
    launchDetached(this, [this] { return classifyPass(this); });
}

// Returns how many dictations got a category. It is also 0 when a pass is already running or the
// client or the context is missing; the flag and the summary are then left as they were.
QCoro::Task<int> CategorizationManager::run()
{
    if (m_isClassifying || !m_claude || !m_modelContext)
        co_return 0;
    setClassifying(true);

    // Read once for the whole pass, so that a setting changed during an await does not switch
    // model between two chunks.
    const AIProvider provider = AIModelResolver::provider(AIFeature::categorization);
    const QString model = AIModelResolver::model(AIFeature::categorization);
    // A snapshot: dictations added during the pass wait for the next one. The shared pointers keep
    // the records alive across the awaits.
    const std::vector<std::shared_ptr<Transcription>> waiting = fetchUnclassified(true);
    if (waiting.empty()) {
        setLastSummary(L("Nothing to classify"));
        setClassifying(false);
        co_return 0;
    }

    int count = 0;
    for (size_t start = 0; start < waiting.size(); start += chunkSize) {
        // The last chunk may be shorter: were `chunkSize` 20, 45 dictations would give positions 0
        // to 19, 20 to 39 and 40 to 44.
        const Chunk chunk(waiting.begin() + qsizetype(start),
                          waiting.begin() + qsizetype(std::min(waiting.size(), start + chunkSize)));
        // (GCC 12 miscompiles co_await inside a conditional expression.)
        Expected<std::map<qint64, TranscriptionCategory>, Failure> classified =
            std::map<qint64, TranscriptionCategory>();
        if (provider == AIProvider::appleIntelligence)
            classified = co_await classifyOnDevice(chunk);
        else
            classified = co_await classifyInCloud(chunk, provider, model);
        if (!classified) {
            debugLog(QStringLiteral("APP categorization failed: ") + classified.error().localizedDescription(),
                     QStringLiteral("FLOW"));
            // A failed call ends the pass, but the chunks before it keep their categories and are
            // counted in the summary below. An empty map is no failure: the loop goes on to the
            // next chunk.
            break;
        }
        const std::map<qint64, TranscriptionCategory>& map = *classified;

        // Only the dictations of this chunk that got a category share the call's cost, so the
        // shares add up to what the call cost.
        qsizetype matched = 0;
        // Numbers the model made up are not counted: in a chunk of 3, the keys 0, 2 and 7 give 2
        // matches, and a cost of 0.004 is shared as 0.002 each.
        for (const auto& entry : map)
            if (entry.first >= 0 && entry.first < qint64(chunk.size()))
                ++matched;
        std::optional<double> share;
        // Read before the next chunk's call is made. The client is tested again because it may
        // have gone during the await.
        const std::optional<double> cost = m_claude ? m_claude->lastCostUSD() : std::nullopt;
        if (provider != AIProvider::appleIntelligence && cost && *cost > 0 && matched > 0)
            share = *cost / double(matched);

        for (size_t p = 0; p < chunk.size(); ++p) {
            const auto it = map.find(qint64(p));
            // A dictation the answer left out keeps no category, so a later pass takes it up
            // again.
            if (it == map.end())
                continue;
            chunk[p]->categoryRaw = transcription_category::rawValue(it->second);
            // Added to what the record already holds: 0.001 with a share of 0.002 becomes 0.003.
            if (share)
                chunk[p]->aiCostUSD = chunk[p]->aiCostUSD.value_or(0) + *share;
            ++count;
        }
        // Saved chunk by chunk, so that finished work does not wait for the calls still to come.
        if (m_modelContext)
            (void)m_modelContext->save();
    }

    setLastSummary(Localization::format(QStringLiteral("%lld dictations classified"), {QString::number(count)}));
    debugLog(QStringLiteral("APP categorization: %1 dictées classées").arg(count), QStringLiteral("FLOW"));
    // Lowered after the summary is set, as in the empty case above, so a listener to
    // `isClassifyingChanged` finds the new summary.
    setClassifying(false);
    co_return count;
}

// `chunk` is a reference used by a coroutine: the caller has to keep the vector until the task
// ends, as `run` does by awaiting it in the same scope.
QCoro::Task<Expected<std::map<qint64, TranscriptionCategory>, Failure>> CategorizationManager::classifyInCloud(
    const Chunk& chunk, AIProvider provider, QString model)
{
    QPointer<LanguageModelClient> client = m_claude;
    if (!client)
        co_return unexpected(Failure::cancelled());
    const QList<ChatMessage> messages = {ChatMessage::user(QStringLiteral("Items:\n") + itemLines(chunk))};
    auto reply = co_await client->send(messages, model, systemPrompt(), maxTokens, provider);
    if (!reply)
        co_return unexpected(reply.error());
    // An unreadable answer is passed on as an empty map, not as a failure, so it leaves this chunk
    // unclassified without ending the pass.
    co_return parseReply(*reply);
}

QCoro::Task<Expected<std::map<qint64, TranscriptionCategory>, Failure>> CategorizationManager::classifyOnDevice(
    const Chunk& chunk)
{
    const QString prompt =
        QStringLiteral("Classify EACH numbered item into exactly one category, in the SAME order.\nItems:\n")
        + itemLines(chunk);
    auto batch = co_await generateOnDevice<GenClassificationBatch>(prompt, onDeviceInstructions());
    if (!batch)
        co_return unexpected(batch.error());
    std::map<qint64, TranscriptionCategory> map;
    // The answer carries no item numbers, so its order is the only link to the records. With 19
    // categories for 20 items there is no telling which one was skipped; the whole answer is then
    // dropped rather than shifted onto the wrong dictations.
    if (batch->categories.size() == qsizetype(chunk.size()))
        for (qsizetype p = 0; p < batch->categories.size(); ++p)
            map[p] = batch->categories[p];
    co_return map;
}

} // namespace tirn

/*
 * Drives passes of OfflineTranscriptionQueue, which take kept recordings to a finished history
 * record or back to waiting. The tests enqueue items, set the answers of a local HTTP server that
 * replies for the speech and rewrite services, and call runPass. They then compare the records,
 * the .json and .wav files named after each item, the requests received and the log lines. Time is
 * m_now, moved by advance, so back-offs end at once; two tests also wait in real time to watch the
 * queue start passes by itself.
 */
#include "OfflineQueueFixture.h"
#include "ai/CategorizationManager.h"
#include "dictation/PendingWait.h"
#include "model/DictionaryScope.h"
#include "speech/ThirdPartyConsentError.h"
#include "support/FreePort.h"
#include "sync/CloudMigrator.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tirn;
using namespace tirn::test;

namespace {

// Builds an answer in the form of Anthropic's Messages API: one text block, with the token usage
// beside it.
std::string anthropicAnswer(const QString& text)
{
    const QJsonObject body{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                           {"usage", QJsonObject{{"input_tokens", 100}, {"output_tokens", 20}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

class OfflineQueueDrainTest : public OfflineQueueFixture {
protected:
    // The queue starts once the base fixture is ready and before a test enqueues its first item.
    void SetUp() override
    {
        OfflineQueueFixture::SetUp();
        startQueue();
    }
    // True as soon as one of the two files exists. A false result therefore proves that both are
    // gone, while a true one does not prove that both are there.
    bool hasFiles(const QString& id) const
    {
        return QFileInfo::exists(QDir(folder()).filePath(id + QStringLiteral(".json")))
            || QFileInfo::exists(QDir(folder()).filePath(id + QStringLiteral(".wav")));
    }
    // Counts by exact path, which keeps the speech requests apart from the rewrite requests on the
    // same server.
    size_t requestsTo(const std::string& path) const
    {
        size_t n = 0;
        for (const auto& r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
    // Rewrites an item's description as `change` wants it.
    void editItem(const QString& id, const std::function<void(PendingMeta&)>& change)
    {
        QFile file(QDir(folder()).filePath(id + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto meta = PendingMeta::fromJson(file.readAll());
        file.close();
        ASSERT_TRUE(meta.has_value());
        change(*meta);
        // Truncation is needed because the new JSON may be shorter than the old, and leftover
        // bytes would spoil it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(meta->toJson());
    }
    // Enqueues are a clock tick apart so that the pass takes them in this order.
    QString enqueueAt(TranscriptionProvider provider, bool enableAI = false)
    {
        advance(1);
        return enqueueFailed(provider, enableAI);
    }
};

TEST_F(OfflineQueueDrainTest, ASuccessCompletesThePlaceholderInPlaceAndRemovesBothFiles)
{
    const QString id = enqueueFailed();
    const QDateTime createdAt = record(id)->createdAt;
    // Moves the clock so that a record stamped with the time of the pass would differ from the
    // createdAt noted above.
    advance(120);
    runPass();

    // A new context reads what the pass saved to the store, and not objects this test already
    // holds.
    auto fresh = container->makeContext();
    const auto done = OfflineTranscriptionQueue::fetchTranscription(QUuid::fromString(id), *fresh);
    ASSERT_TRUE(done) << "the same record, under the same identifier";
    auto all = fresh->fetch<Transcription>();
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 1u) << "no second record";
    EXPECT_EQ(done->createdAt, createdAt);
    EXPECT_EQ(done->text, QStringLiteral("bonjour"));
    EXPECT_EQ(done->originalText(), QStringLiteral("bonjour")) << "the raw layer, dropped when the same as the text";
    EXPECT_FALSE(done->enhancedByAI);
    EXPECT_FALSE(done->offlinePendingAt.has_value());
    EXPECT_FALSE(done->pendingRetryMetaJSON.has_value());
    EXPECT_EQ(done->fallbackTranscriptionModelUsed, QStringLiteral("failed")) << "the marker stays";
    EXPECT_DOUBLE_EQ(done->duration, 3.5);
    EXPECT_EQ(done->modeName, QStringLiteral("Courriel"));
    EXPECT_TRUE(done->transcriptionSeconds.has_value());
    EXPECT_TRUE(done->transcriptionCostUSD.has_value()) << "the cloud call was billed";

    EXPECT_FALSE(hasFiles(id));
    EXPECT_TRUE(queue->pendingItemIDs().isEmpty());
    EXPECT_TRUE(queue->processingIDs().isEmpty());
    EXPECT_TRUE(queue->retryNotBefore().isEmpty());
    EXPECT_EQ(logLinesWith(QStringLiteral("APP offlineQueue: transcribed ") + id).size(), 1);

    // The stored settings of the item were used, silence was not trimmed.
    ASSERT_EQ(requestsTo(groqPath), 1u);
    const auto request = server.requests().front();
    const auto language = std::find_if(request.parts.begin(), request.parts.end(),
                                       [](const auto& part) { return part.name == "language"; });
    ASSERT_NE(language, request.parts.end());
    EXPECT_EQ(language->content, "fr");
}

// A dictation into a note, kept for later, goes into its note once transcribed, in the note's
// own way (one line feed after what it holds); one whose note was deleted meanwhile stays in the
// history alone, and its mode name says so.
TEST_F(OfflineQueueDrainTest, ANoteDictationGoesIntoItsNoteOrSaysItsNoteIsGone)
{
    auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("abc"), false);
    context().insert(note);
    ASSERT_TRUE(context().save().has_value());
    const QString intoTheNote = enqueueAt(TranscriptionProvider::groq);
    const QString noteGone = enqueueAt(TranscriptionProvider::groq);
    // Both items get their note after the enqueue, through the file. The second id is freshly made
    // and belongs to no note, which to the pass is the same as a deleted one.
    editItem(intoTheNote, [&](PendingMeta& meta) { meta.noteID = PendingMeta::uuidText(note->id); });
    editItem(noteGone, [](PendingMeta& meta) { meta.noteID = PendingMeta::uuidText(QUuid::createUuid()); });
    advance(120);
    runPass();

    auto fresh = container->makeContext();
    const auto notes = fresh->fetch<Note>();
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->front()->content, QStringLiteral("abc\nbonjour")) << "once, at its end";
    const auto kept = OfflineTranscriptionQueue::fetchTranscription(QUuid::fromString(intoTheNote), *fresh);
    const auto alone = OfflineTranscriptionQueue::fetchTranscription(QUuid::fromString(noteGone), *fresh);
    ASSERT_TRUE(kept && alone);
    EXPECT_EQ(kept->text, QStringLiteral("bonjour")) << "also in the history";
    EXPECT_EQ(kept->modeName, QStringLiteral("Courriel"));
    EXPECT_EQ(alone->text, QStringLiteral("bonjour"));
    EXPECT_FALSE(alone->isOfflinePending());
    EXPECT_EQ(alone->modeName, QStringLiteral("Courriel (note supprimée)"));
    EXPECT_FALSE(hasFiles(intoTheNote) || hasFiles(noteGone));
}

TEST_F(OfflineQueueDrainTest, ARefusedConnectionOnTheFirstItemEndsThePass)
{
    // With a key in place the first item gets as far as the connection; without one it would fail
    // earlier and, as the next test shows, not end the pass.
    setKey(KeychainKey::deepgramAPIKey);
    const quint16 closedPort = freePortOutsideEphemeralRange(); // nothing listens there
    ASSERT_NE(closedPort, 0);
    CloudEndpoints::setBaseUrl(TranscriptionProvider::deepgram,
                               QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    const QString first = enqueueAt(TranscriptionProvider::deepgram);
    const QString second = enqueueAt(TranscriptionProvider::groq);
    const QString third = enqueueAt(TranscriptionProvider::groq);
    // The refused connection is treated as a network failure: the pass stops at once and no item
    // is given a back-off.
    runPass();

    EXPECT_EQ(server.requestCount(), 0u) << "the second and third were not tried";
    for (const QString& id : {first, second, third}) {
        EXPECT_TRUE(hasFiles(id));
        EXPECT_TRUE(record(id)->isOfflinePending());
    }
    EXPECT_TRUE(queue->retryNotBefore().isEmpty()) << "no back-off: the next pass tries it again";
    EXPECT_TRUE(queue->processingIDs().isEmpty());
    EXPECT_TRUE(logLinesWith(QStringLiteral("APP offlineQueue: kept ")).isEmpty()) << "a network failure is not logged";

    // With the vendor back, the next pass completes all three, oldest first.
    CloudEndpoints::setBaseUrl(TranscriptionProvider::deepgram, QUrl(server.baseUrl()));
    server.reply(deepgramPath, 200, R"({"results":{"channels":[{"alternatives":[{"transcript":"premier"}]}]}})");
    runPass();
    EXPECT_EQ(record(first)->text, QStringLiteral("premier"));
    EXPECT_EQ(record(third)->text, QStringLiteral("bonjour"));
    // One request for each item; the Deepgram one comes first because its item is the oldest.
    ASSERT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.requests().front().path, deepgramPath);
}

// A missing key concerns one item alone, unlike a network failure: that item gets a back-off and
// the pass goes on.
TEST_F(OfflineQueueDrainTest, AMissingKeyOnTheFirstItemStillTriesTheOthers)
{
    const QString first = enqueueAt(TranscriptionProvider::deepgram); // no Deepgram key
    const QString second = enqueueAt(TranscriptionProvider::groq);
    const QString third = enqueueAt(TranscriptionProvider::groq);
    runPass();

    EXPECT_EQ(requestsTo(groqPath), 2u);
    EXPECT_FALSE(record(second)->isOfflinePending());
    EXPECT_FALSE(record(third)->isOfflinePending());
    EXPECT_TRUE(record(first)->isOfflinePending());
    EXPECT_TRUE(hasFiles(first));
    EXPECT_EQ(queue->pendingItemIDs(), QSet<QUuid>{QUuid::fromString(first)});
    // The item is listed with the name of the provider whose key it waits for.
    ASSERT_EQ(queue->blockedByMissingKey().size(), 1);
    EXPECT_EQ(queue->blockedByMissingKey().value(QUuid::fromString(first)), QStringLiteral("Deepgram"));
    // A missing key sets the item back by 1800 seconds, counted from the time of the pass, and the
    // clock has not moved since.
    EXPECT_EQ(queue->retryNotBefore().value(first), m_now.addSecs(1800));
    EXPECT_EQ(
        logLinesWith(QStringLiteral("APP offlineQueue: kept ") + first + QStringLiteral(" after failure: ")).size(), 1);
}

// Each advance equals the back-off just set, 1800 seconds for the missing key and 60 for the
// service failure, so each pass really tries the item again. The log grows only when the kind of
// failure changes: one line after two missing keys, two after the first 500, still two after the
// second.
TEST_F(OfflineQueueDrainTest, OneKeptLinePerDistinctFailure)
{
    const QString id = enqueueFailed(TranscriptionProvider::deepgram);
    const QString kept = QStringLiteral("APP offlineQueue: kept ") + id;

    runPass(); // missing key
    advance(1800);
    runPass(); // the same missing key: not logged again
    EXPECT_EQ(requestsTo(deepgramPath), 0u);
    EXPECT_EQ(logLinesWith(kept).size(), 1);

    setKey(KeychainKey::deepgramAPIKey);
    server.reply(deepgramPath, 500, R"({"err_msg":"down"})");
    advance(1800);
    runPass(); // a service failure: a new kind, logged
    EXPECT_EQ(requestsTo(deepgramPath), 1u);
    EXPECT_EQ(logLinesWith(kept).size(), 2);
    EXPECT_TRUE(queue->blockedByMissingKey().isEmpty()) << "the item no longer waits for a key";
    EXPECT_EQ(queue->retryNotBefore().value(id), m_now.addSecs(60));

    advance(60);
    runPass(); // the same service failure
    EXPECT_EQ(requestsTo(deepgramPath), 2u);
    EXPECT_EQ(logLinesWith(kept).size(), 2);
    EXPECT_EQ(record(id)->fallbackTranscriptionModelUsed, QStringLiteral("failed"));
    EXPECT_TRUE(record(id)->isOfflinePending());
}

// The history says what failed: the failure that kept the dictation, then the one of its latest
// try, cut to a line when a vendor says too much.
TEST_F(OfflineQueueDrainTest, TheHistorySaysWhichFailureKeptTheDictationLast)
{
    // Reads the explanation from the JSON stored in the placeholder record, and gives an empty
    // string when it holds no wait.
    const auto historyLine = [&](const QString& id) {
        const std::optional<PendingWait> wait = PendingWait::ofJson(record(id)->pendingRetryMetaJSON);
        return wait ? wait->explanation() : QString();
    };
    ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), true, 1.0,
                               Failure(APIError::serverError(503, QStringLiteral("surcharge")))));
    // Only one item is pending, so the first id of the unordered set is the right one.
    const QString id = PendingMeta::uuidText(*queue->pendingItemIDs().begin());
    EXPECT_EQ(historyLine(id),
              QStringLiteral("La transcription a échoué — Service error (503): surcharge. "
                             "Nouvel essai automatique dans un moment."));

    // A message far longer than the limit, so that the cause has to be cut and end in an ellipsis.
    const std::string page(5000, 'x');
    server.reply(groqPath, 429, R"({"error":{"message":"Rate limit reached )" + page + R"("}})");
    runPass();
    ASSERT_TRUE(record(id)->isOfflinePending());
    const QString line = historyLine(id);
    EXPECT_TRUE(line.contains(QStringLiteral("Service error (429): Rate limit reached xxx"))) << qPrintable(line);
    EXPECT_TRUE(line.contains(QStringLiteral("x… Nouvel essai automatique dans un moment."))) << qPrintable(line);
    // The fixed words around the cause take about 70 characters, so 80 leaves a little room, while
    // the uncut message would run past 5000.
    EXPECT_LT(line.size(), PendingWait::maxCauseLength + 80);
    QFile description(QDir(folder()).filePath(id + QStringLiteral(".json")));
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    // The wait is stored twice, in the item's file and in its record, and a retry has to update
    // both.
    EXPECT_EQ(PendingWait::of(*PendingMeta::fromJson(description.readAll())),
              *PendingWait::ofJson(record(id)->pendingRetryMetaJSON))
        << "the description and the placeholder say the same";
}

TEST_F(OfflineQueueDrainTest, AnEmptyTranscriptIsKeptAndRetriedNoSoonerThanAMinuteLater)
{
    network->setCurrentWithoutReport(FakeNetworkPathMonitor::unsatisfiedPath()); // the enqueue starts no pass
    // The false argument keeps the dictation as made offline and not as failed. That is why the
    // failed marker seen after the pass must come from the pass itself, next to wasMadeOffline,
    // which stays.
    ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), false, 1.0));
    const QString id = PendingMeta::uuidText(*queue->pendingItemIDs().begin());
    network->setCurrentWithoutReport(FakeNetworkPathMonitor::satisfiedPath());
    // Spaces, an ellipsis and a full stop hold no word, so this answer counts as empty although
    // the string is not.
    server.reply(groqPath, 200, R"({"text":"  … . "})");

    runPass();
    EXPECT_EQ(requestsTo(groqPath), 1u);
    EXPECT_TRUE(record(id)->isOfflinePending());
    EXPECT_TRUE(hasFiles(id));
    EXPECT_EQ(logLinesWith(QStringLiteral("APP offlineQueue: transcription VIDE pour ") + id
                           + QStringLiteral(" → placeholder CONSERVÉ (audio gardé, relançable ▶︎)"))
                  .size(),
              1);
    EXPECT_EQ(record(id)->fallbackTranscriptionModelUsed, QStringLiteral("failed")) << "marked by the retry policy";
    EXPECT_TRUE(record(id)->wasMadeOffline);

    // One millisecond before the 60 seconds are over. The 0.001 added further down lands exactly
    // on the end, where the item may be tried again.
    advance(59.999);
    runPass();
    EXPECT_EQ(requestsTo(groqPath), 1u) << "still backing off";

    server.reply(groqPath, 200, R"({"text":"enfin"})");
    advance(0.001);
    runPass();
    EXPECT_EQ(requestsTo(groqPath), 2u) << "tried at the end of the back-off";
    EXPECT_EQ(record(id)->text, QStringLiteral("enfin"));
    EXPECT_EQ(logLinesWith(QStringLiteral("APP offlineQueue: kept ") + id).size(), 1);
}

// The history promises a new try "dans un moment": the dictations a vendor failed leave on
// their own once their back-off has passed, with no pass asked for by anything else.
TEST_F(OfflineQueueDrainTest, KeptDictationsLeaveOnTheirOwnOnceTheirBackOffEnds)
{
    using namespace std::chrono_literals;
    server.reply(groqPath, 503, R"({"error":{"message":"surcharge"}})");
    const QString first = enqueueAt(TranscriptionProvider::groq);
    const QString second = enqueueAt(TranscriptionProvider::groq);
    // Both items fail in the same pass, at the same m_now, so their back-offs end together 60
    // seconds later.
    runPass();
    ASSERT_TRUE(record(first)->isOfflinePending());
    ASSERT_TRUE(record(second)->isOfflinePending());
    EXPECT_EQ(queue->nextRetryAt(), m_now.addSecs(60));

    server.reply(groqPath, 200, R"({"text":"revenu"})");
    advance(59);
    // Two clocks are at work: advance moves the queue's time, while this waits in real time for
    // longer than one check interval, so the queue has had the chance to look and decline.
    spinFor(std::chrono::milliseconds(OfflineTranscriptionQueue::backOffCheckMs) + 500ms);
    EXPECT_EQ(requestsTo(groqPath), 2u) << "nothing before the back-off ends";

    advance(1);
    EXPECT_TRUE(spinUntil([&] { return !record(first)->isOfflinePending() && !record(second)->isOfflinePending(); },
                          std::chrono::milliseconds(OfflineTranscriptionQueue::backOffCheckMs) + 10s));
    EXPECT_EQ(record(first)->text, QStringLiteral("revenu"));
    // Two requests from the failed pass and two from the one the queue started on its own.
    EXPECT_EQ(requestsTo(groqPath), 4u);
    EXPECT_FALSE(queue->nextRetryAt().has_value()) << "nothing left to wait for";
}

// A dictation kept straight from the dictation road, before any pass tried it: a vendor's
// failure brings a pass of its own at the end of the back-off it calls for; what waits for the
// network or for the user's own hand brings none. The cases come in the order in which each
// brings the earliest pass.
TEST_F(OfflineQueueDrainTest, AFailureKeptFromTheRoadBringsAPassAtTheEndOfItsBackOff)
{
    using namespace std::chrono_literals;
    // nextRetryAt gives the earliest time over all kept items, so the order of the rows matters.
    // The first two add none, the missing key brings 1800 seconds and the rate limit then pulls it
    // down to 60. With the rate limit first, its 60 would hide the 1800.
    const struct {
        const char* label;
        Failure cause;
        bool failed;
        std::optional<qint64> passAfterSeconds; // the earliest pass promised once it is kept
    } cases[] = {
        {"no network", NetworkError{NetworkError::Code::notConnectedToInternet, {}}, false, std::nullopt},
        {"a refused vendor", ThirdPartyConsentError::refused(ConsentVendor::groq).toFailure(), true, std::nullopt},
        {"a missing key", APIError::missingAPIKey(QStringLiteral("Groq")), true, 1800},
        {"a rate limit", APIError::serverError(429, QStringLiteral("trop de requêtes")), true, 60},
    };
    network->setCurrentWithoutReport(FakeNetworkPathMonitor::unsatisfiedPath()); // no pass on the network's side
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), c.failed, 2.0, c.cause));
        if (c.passAfterSeconds)
            EXPECT_EQ(queue->nextRetryAt(), m_now.addSecs(*c.passAfterSeconds));
        else
            EXPECT_FALSE(queue->nextRetryAt().has_value());
    }
    // Put back without a report, so that the change of network does not itself start a pass; the
    // one awaited below has to come from the back-off.
    network->setCurrentWithoutReport(FakeNetworkPathMonitor::satisfiedPath());
    // Remembers the count so far, since only passes started from here on matter.
    const int before = passes;
    advance(59);
    spinFor(std::chrono::milliseconds(OfflineTranscriptionQueue::backOffCheckMs) + 500ms);
    EXPECT_EQ(passes, before) << "no pass before the back-off ends";
    advance(1);
    EXPECT_TRUE(spinUntil([&] { return passes > before; },
                          std::chrono::milliseconds(OfflineTranscriptionQueue::backOffCheckMs) + 10s));
    // At least one and not an exact number, because the test fixes when the pass comes and not how
    // many of the four items it sends.
    EXPECT_GE(requestsTo(groqPath), 1u);
}

TEST_F(OfflineQueueDrainTest, TheRewriteRunsWithTheStoredInstructionAndFillsTheAILayers)
{
    // The answer ends with an mb-meta block. The block is cut from the text, its fixes value goes
    // to aiFixCount and its category to categoryRaw.
    server.reply(anthropicPath, 200,
                 anthropicAnswer(
                     QStringLiteral("Bonjour,\n\nMerci.\n<mb-meta>{\"fixes\": 2, \"category\": \"email\"}</mb-meta>")));
    const QString id = enqueueFailed(TranscriptionProvider::groq, true, QStringLiteral("Fais un courriel."));
    runPass();

    const auto r = record(id);
    EXPECT_EQ(r->text, QStringLiteral("Bonjour,\n\nMerci."));
    EXPECT_TRUE(r->enhancedByAI);
    EXPECT_EQ(r->aiFixCount, 2);
    EXPECT_EQ(r->categoryRaw, QStringLiteral("email"));
    EXPECT_TRUE(r->aiSeconds.has_value());
    EXPECT_TRUE(r->aiCostUSD.has_value());
    ASSERT_EQ(requestsTo(anthropicPath), 1u);
    // The server also holds the speech request, so the loop passes over it to reach the rewrite.
    for (const auto& request : server.requests()) {
        if (request.path != anthropicPath)
            continue;
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        // The content of the first message has to carry both the stored instruction and the
        // transcript.
        const QString turn = body.value("messages").toArray().first().toObject().value("content").toString();
        EXPECT_TRUE(turn.contains(QStringLiteral("Fais un courriel."))) << turn.toStdString();
        EXPECT_TRUE(turn.contains(QStringLiteral("bonjour")));
        EXPECT_EQ(body.value("max_tokens").toInt(), 2048);
        EXPECT_EQ(body.value("model").toString(), QStringLiteral("claude-haiku-4-5"));
    }
}

// A dictation whose vendor had answered when its run ended goes on from that answer: its audio
// is neither sent nor billed again, and the rewrite takes that text.
TEST_F(OfflineQueueDrainTest, AKeptAnswerIsRewrittenWithoutSendingTheAudioAgain)
{
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Bonsoir, Murmelbrook.")));
    const QString id = enqueueFailed(TranscriptionProvider::groq, true, QStringLiteral("Soigne-le."));
    // Puts a transcript into the description, as if the speech service had already answered. The
    // pass then starts at the rewrite, and this text becomes the original layer of the record.
    editItem(id, [](PendingMeta& meta) { meta.transcript = QStringLiteral("bonsoir murmel brook"); });
    runPass();

    const auto r = record(id);
    EXPECT_FALSE(r->isOfflinePending());
    EXPECT_EQ(r->text, QStringLiteral("Bonsoir, Murmelbrook."));
    EXPECT_EQ(r->originalText(), QStringLiteral("bonsoir murmel brook"));
    EXPECT_EQ(requestsTo(groqPath), 0u) << "the audio went nowhere";
    ASSERT_EQ(requestsTo(anthropicPath), 1u);
    // The first request is the rewrite, because no audio was sent ahead of it.
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(server.requests().front().body)).object();
    const QString turn = body.value("messages").toArray().first().toObject().value("content").toString();
    EXPECT_TRUE(turn.contains(QStringLiteral("bonsoir"))) << turn.toStdString();
}

TEST_F(OfflineQueueDrainTest, AFailedOrEmptyRewriteKeepsTheTranscript)
{
    // Two ways to end up without a rewritten text. A 500 leaves no time or cost, while a 200 that
    // holds nothing but the mb-meta block is empty once the block is cut, yet still counts as a
    // measured call. The dictation completes with its transcript in both cases.
    struct Case {
        int status;
        std::string body;
        bool aiMeasured;
    };
    const std::vector<Case> cases{{500, R"({"error":{"message":"down"}})", false},
                                  {200, anthropicAnswer(QStringLiteral("<mb-meta>{\"fixes\": 0}</mb-meta>")), true}};
    for (const Case& c : cases) {
        server.reply(anthropicPath, c.status, c.body);
        const QString id = enqueueFailed(TranscriptionProvider::groq, true);
        runPass();
        const auto r = record(id);
        EXPECT_FALSE(r->isOfflinePending()) << c.status;
        EXPECT_EQ(r->text, QStringLiteral("bonjour"));
        EXPECT_FALSE(r->enhancedByAI);
        EXPECT_FALSE(r->aiOutputText.has_value());
        EXPECT_FALSE(r->categoryRaw.has_value());
        EXPECT_EQ(r->aiSeconds.has_value(), c.aiMeasured);
        EXPECT_EQ(r->aiCostUSD.has_value(), c.aiMeasured);
    }
    // Only the second case writes this line, since a failed call is not an empty output.
    EXPECT_EQ(logLinesWith(QStringLiteral("APP offlineQueue: sortie IA VIDE → texte transcrit conservé")).size(), 1);
}

TEST_F(OfflineQueueDrainTest, TheDictionarySwitchesOfTheItemDecideVocabularyAndReplacements)
{
    // The entry serves both uses: its term can be sent as vocabulary with the audio, and its
    // variant "merle broc" can be replaced in the answer.
    auto entry = std::make_shared<DictionaryEntry>(QStringLiteral("Murmelbrook"),
                                                   QStringList{QStringLiteral("merle broc")}, std::nullopt,
                                                   DictionaryScope::transcription | DictionaryScope::replacement, true);
    context().insert(entry);
    ASSERT_TRUE(context().save().has_value());
    server.reply(groqPath, 200, R"({"text":"merle broc arrive"})");

    struct Case {
        std::optional<bool> switches; // both switches; absent: an older item without them
        bool vocabularySent;
        QString text;
    };
    // An item without the switches behaves as if both were on.
    const std::vector<Case> cases{{std::nullopt, true, QStringLiteral("Murmelbrook arrive")},
                                  {false, false, QStringLiteral("merle broc arrive")},
                                  {true, true, QStringLiteral("Murmelbrook arrive")}};
    for (const Case& c : cases) {
        // Cleared for each case so that the count starts at zero and the first request belongs to
        // this item.
        server.clear();
        server.reply(groqPath, 200, R"({"text":"merle broc arrive"})");
        const QString id = enqueueFailed();
        editItem(id, [&](PendingMeta& m) {
            m.sendsDictionaryBias = c.switches;
            m.appliesDictionaryReplacements = c.switches;
        });
        runPass();
        ASSERT_EQ(requestsTo(groqPath), 1u);
        const auto parts = server.requests().front().parts;
        // The vocabulary travels in the prompt part of the form, and with the switch off the part
        // is left out altogether.
        const auto prompt = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.name == "prompt"; });
        EXPECT_EQ(prompt != parts.end(), c.vocabularySent);
        if (prompt != parts.end()) {
            EXPECT_NE(prompt->content.find("Murmelbrook"), std::string::npos);
        }
        EXPECT_EQ(record(id)->text, c.text);
    }
    // The second case counts too: its text keeps "merle broc", a form of the term, although
    // nothing was replaced.
    EXPECT_EQ(entry->usageCount, 3) << "each completed text with the term or a form of it counts once";
}

TEST_F(OfflineQueueDrainTest, AnAIProviderThatNamesNoProviderCompletesWithoutARewrite)
{
    const QString id = enqueueFailed(TranscriptionProvider::groq, true);
    // An unknown provider name is not a reason to keep the item waiting: the rewrite is skipped
    // and the transcript completes the record.
    editItem(id, [](PendingMeta& m) { m.aiProvider = QStringLiteral("nope"); });
    runPass();
    EXPECT_EQ(requestsTo(anthropicPath), 0u);
    EXPECT_EQ(record(id)->text, QStringLiteral("bonjour"));
    EXPECT_FALSE(record(id)->enhancedByAI);
}

TEST_F(OfflineQueueDrainTest, AnItemWithoutItsRecordCreatesANewOneMarkedByItsReason)
{
    const QString failedItem = enqueueFailed();
    // Removes the record but leaves the files, so the pass meets an item with no placeholder to
    // complete.
    context().remove(record(failedItem));
    ASSERT_TRUE(context().save().has_value());
    advance(500);
    runPass();

    auto all = context().fetch<Transcription>();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
    const auto created = all->front();
    // The new record gets an identifier of its own and not the item's, unlike a placeholder
    // completed in place.
    EXPECT_NE(created->id, QUuid::fromString(failedItem));
    EXPECT_EQ(created->createdAt, m_now) << "the time of the pass";
    // The reason comes from the item's description, which outlived the record: it was kept after a
    // failure, so the new record is marked failed and not made offline.
    EXPECT_EQ(created->fallbackTranscriptionModelUsed, QStringLiteral("failed"));
    EXPECT_FALSE(created->wasMadeOffline);
    EXPECT_EQ(created->transcriptionProvider, QStringLiteral("groq"));
    EXPECT_DOUBLE_EQ(created->duration, 3.5);
    EXPECT_FALSE(hasFiles(failedItem));
}

// Three items a pass must discard: one whose audio is gone, one whose record was purged and one
// whose record no longer waits. All lose their files, but only the first loses its record too,
// since a placeholder that can no longer be transcribed has nothing to show.
TEST_F(OfflineQueueDrainTest, ItemsWithoutAudioOrWithACompletedRecordAreDroppedWithoutAnAttempt)
{
    const QString noAudio = enqueueFailed();
    QFile::remove(QDir(folder()).filePath(noAudio + QStringLiteral(".wav")));
    const QString purged = enqueueFailed();
    record(purged)->purgedAt = m_now;
    const QString completed = enqueueFailed();
    // Without offlinePendingAt the record counts as completed, so its text must not be overwritten
    // by a new transcription.
    record(completed)->offlinePendingAt.reset();
    record(completed)->text = QStringLiteral("déjà fait");
    ASSERT_TRUE(context().save().has_value());
    runPass();

    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(record(noAudio)) << "a waiting placeholder without audio leaves the history";
    EXPECT_TRUE(record(purged)) << "left alone";
    EXPECT_EQ(record(completed)->text, QStringLiteral("déjà fait"));
    for (const QString& id : {noAudio, purged, completed})
        EXPECT_FALSE(hasFiles(id));
    EXPECT_TRUE(queue->pendingItemIDs().isEmpty());
}

TEST_F(OfflineQueueDrainTest, NoPassRunsWhileTheStoreMovesToTheCloud)
{
    const QString id = enqueueFailed();
    // The flag is static and so not tied to this queue; it is lowered right after the pass, before
    // the checks.
    CloudMigrator::setMigrating(true);
    runPass();
    CloudMigrator::setMigrating(false);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(queue->rerunAfterDrain()) << "the request is dropped, not deferred";
    // The item was left untouched by the dropped request, so a pass asked for after the move
    // completes it as usual.
    runPass();
    EXPECT_FALSE(record(id)->isOfflinePending());
}

} // namespace

/*
 * Checks what the queue keeps for a waiting dictation: an audio copy and a JSON description named
 * by one UUID and, once the queue is started, a placeholder Transcription under the same UUID.
 * Items come from enqueue() or are laid down by writeItem(), then are read back through
 * loadPendingItems(), pendingItemIDs() and record(). Folder reads finish on the worker pool and
 * report through the event loop, so tests that depend on their order wait for the pool first and
 * spin afterwards. The still clock lets age limits be tested to the millisecond. Further tests
 * cover parsing, wait reasons and error classes as plain values.
 */
#include "OfflineQueueFixture.h"
#include "ai/AIModelResolver.h"
#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "dictation/PendingWait.h"
#include "support/HeldWorkers.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThreadPool>

using namespace tirn;
using namespace tirn::test;

namespace {

// Adds helpers that place files and records without enqueue(), so that a test can choose an item's
// age, break its description or decide whether its record is still waiting.
class OfflineQueuePendingItemsTest : public OfflineQueueFixture {
protected:
    // Writes an item's two files as an earlier run would have left them.
    PendingMeta writeItem(double createdAt, const std::optional<QString>& transcriptionID = std::nullopt)
    {
        PendingMeta m;
        // The audio file and the description share this UUID in their names, as they do for an
        // item that enqueue() writes.
        m.id = PendingMeta::uuidText(QUuid::createUuid());
        m.audioFile = m.id + QStringLiteral(".m4a");
        m.transcriptionID = transcriptionID;
        m.modeName = QStringLiteral("Normal");
        m.provider = QStringLiteral("groq");
        m.model = QStringLiteral("whisper-large-v3-turbo");
        m.language = QStringLiteral("fr");
        m.aiProvider = QStringLiteral("claude");
        m.aiModel = QStringLiteral("claude-haiku-4-5");
        // Seconds since the epoch, the unit that now() returns, so a test ages an item by
        // subtracting seconds from now().
        m.createdAt = createdAt;
        m.reason = QStringLiteral("failed");
        writeFile(m.audioFile, "audio");
        writeFile(m.jsonFileName(), m.toJson());
        return m;
    }
    // Opening with WriteOnly empties an existing file, so writing the same name again replaces a
    // description. A failed ASSERT leaves only this helper, not the test that called it.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(QDir(folder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The given id must equal the item's transcriptionID for the two to be linked.
    // offlinePendingAt is what marks a record as waiting; without it the record counts as
    // finished, and pruning must leave it in the history.
    std::shared_ptr<Transcription> waitingRecord(const QString& id, bool waiting = true)
    {
        auto r = std::make_shared<Transcription>(QString(), 1.0, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                 QStringLiteral("whisper-large-v3-turbo"), false);
        r->id = QUuid::fromString(id);
        if (waiting)
            r->offlinePendingAt = Clock::now();
        context().insert(r);
        EXPECT_TRUE(context().save().has_value());
        return r;
    }
    // Runs the pruning that an enqueue schedules, without an enqueue.
    void prune() { await(queue->pruneExpiredAndOverflow()); }
    // Milliseconds become the fraction, so subtracting 0.001 moves an item by exactly one step of
    // the fixture's clock.
    double now() const { return double(m_now.toMSecsSinceEpoch()) / 1000.0; }
};

TEST_F(OfflineQueuePendingItemsTest, AFailedTranscriptionKeepsTheAudioADescriptionAndAPlaceholder)
{
    startQueue();
    const QString source = TestEnvironment::root() + QStringLiteral("/dictation.m4a");
    {
        // The inner block closes the file, so all 2048 bytes have left QFile's buffer before
        // enqueue() copies it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'a'));
    }
    // Provider, model and bias differ from what mode() gives by default, so values taken from
    // anywhere but this mode would show in the description.
    TranscriptionMode m = mode(TranscriptionProvider::deepgram, true);
    m.transcriptionModel = QStringLiteral("nova-3");
    m.sendsDictionaryBias = false;
    ASSERT_TRUE(queue->enqueue(source, m, QStringLiteral("Résume."), true, 4.25));

    ASSERT_EQ(queue->pendingItemIDs().size(), 1);
    const QString id = PendingMeta::uuidText(*queue->pendingItemIDs().begin());
    // folderFiles() sorts by name, which puts the description before the audio, and it leaves out
    // the backup tag that may appear at any moment.
    EXPECT_EQ(folderFiles(), (QStringList{id + QStringLiteral(".json"), id + QStringLiteral(".m4a")}));
    QFile copy(QDir(folder()).filePath(id + QStringLiteral(".m4a")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(2048, 'a')) << "a byte-for-byte copy";
    EXPECT_TRUE(QFileInfo::exists(source)) << "the recording itself is the caller's";

    QFile description(QDir(folder()).filePath(id + QStringLiteral(".json")));
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    const QByteArray json = description.readAll();
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // The 17 keys are the ones compared below, waitReason included. A new key that is written for
    // this item changes the count and needs a check of its own.
    EXPECT_EQ(o.size(), 17) << "every key is written";
    EXPECT_EQ(o.value("waitReason").toString(), QStringLiteral("engine"));
    EXPECT_FALSE(o.contains("waitVendor")) << "an engine's failure waits on nobody";
    EXPECT_EQ(o.value("id").toString(), id);
    EXPECT_EQ(o.value("audioFile").toString(), id + QStringLiteral(".m4a"));
    EXPECT_EQ(o.value("transcriptionID").toString(), id);
    EXPECT_EQ(o.value("modeName").toString(), QStringLiteral("Courriel"));
    EXPECT_EQ(o.value("provider").toString(), QStringLiteral("deepgram"));
    EXPECT_EQ(o.value("model").toString(), QStringLiteral("nova-3"));
    EXPECT_EQ(o.value("language").toString(), QStringLiteral("fr"));
    // Here and for the two dictionary switches, the fallback given to toBool() is the opposite of
    // the expected value, so a missing key fails as well as a wrong one.
    EXPECT_EQ(o.value("enableAI").toBool(false), true);
    // The expected pair comes from AIModelResolver and not from the mode's fields, because the
    // description stores the provider and model as resolved.
    EXPECT_EQ(o.value("aiProvider").toString(), ai_provider::rawValue(AIModelResolver::provider(m)));
    EXPECT_EQ(o.value("aiModel").toString(), AIModelResolver::model(m));
    EXPECT_EQ(o.value("prompt").toString(), QStringLiteral("Résume."));
    EXPECT_DOUBLE_EQ(o.value("duration").toDouble(), 4.25);
    EXPECT_DOUBLE_EQ(o.value("createdAt").toDouble(), now());
    EXPECT_EQ(o.value("reason").toString(), QStringLiteral("failed"));
    EXPECT_EQ(o.value("sendsDictionaryBias").toBool(true), false);
    EXPECT_EQ(o.value("appliesDictionaryReplacements").toBool(false), true);

    // A second context does not see what the main one holds unsaved, so finding the record here
    // proves that enqueue() wrote it to the store.
    auto fresh = container->makeContext();
    auto found = OfflineTranscriptionQueue::fetchTranscription(QUuid::fromString(id), *fresh);
    ASSERT_TRUE(found) << "the placeholder was saved";
    EXPECT_EQ(found->text, QString());
    EXPECT_DOUBLE_EQ(found->duration, 4.25);
    EXPECT_EQ(found->modeName, QStringLiteral("Courriel"));
    EXPECT_EQ(found->transcriptionProvider, QStringLiteral("deepgram"));
    EXPECT_EQ(found->transcriptionModel, QStringLiteral("nova-3"));
    EXPECT_EQ(found->offlinePendingAt, m_now);
    // After an engine's failure this field carries the reason text; after a network failure it
    // stays empty and wasMadeOffline is set instead.
    EXPECT_EQ(found->fallbackTranscriptionModelUsed, QStringLiteral("failed"));
    EXPECT_FALSE(found->wasMadeOffline);
    // The record carries the same JSON as the file, character for character, so the two
    // descriptions of one item must be written from the same bytes.
    EXPECT_EQ(found->pendingRetryMetaJSON, QString::fromUtf8(json));
    EXPECT_FALSE(found->audioData.has_value()) << "the store has not moved to the cloud";
    // The set of IDs is right as soon as enqueue() returns, while the count may follow later and
    // has to be waited for.
    EXPECT_TRUE(spinUntil([&] { return queue->pendingCount() == 1; }));
    EXPECT_EQ(
        logLinesWith(QStringLiteral("APP offlineQueue: enqueued ") + id + QStringLiteral(" (deepgram/nova-3)")).size(),
        1);
}

TEST_F(OfflineQueuePendingItemsTest, APlaceholderOfANetworkFailureIsMarkedOffline)
{
    startQueue();
    network->setCurrentWithoutReport(FakeNetworkPathMonitor::unsatisfiedPath()); // no pass is started
    ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), false, 1.0));
    const QString id = PendingMeta::uuidText(*queue->pendingItemIDs().begin());
    const auto r = record(id);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->wasMadeOffline);
    EXPECT_FALSE(r->fallbackTranscriptionModelUsed.has_value());
    EXPECT_EQ(PendingMeta::fromJson(r->pendingRetryMetaJSON->toUtf8())->reason, QStringLiteral("offline"));
}

TEST_F(OfflineQueuePendingItemsTest, TheCopyTakesTheRecordingsExtensionInLowerCaseOrWav)
{
    const std::vector<std::pair<QString, QString>> cases{{QStringLiteral("take"), QStringLiteral("wav")},
                                                         {QStringLiteral("take.M4A"), QStringLiteral("m4a")},
                                                         {QStringLiteral("take.caf"), QStringLiteral("caf")}};
    for (const auto& [name, extension] : cases) {
        const QString source = TestEnvironment::root() + QLatin1Char('/') + name;
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // Closing flushes the single byte before the copy is made.
        f.close();
        // Items of earlier rounds stay queued, so the new one is found as the difference between
        // the sets before and after.
        const QSet<QUuid> before = queue->pendingItemIDs();
        ASSERT_TRUE(queue->enqueue(source, mode(), QString(), true, 1.0));
        const QSet<QUuid> added = queue->pendingItemIDs() - before;
        ASSERT_EQ(added.size(), 1);
        const QString id = PendingMeta::uuidText(*added.begin());
        EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(id + QLatin1Char('.') + extension)))
            << name.toStdString();
    }
}

TEST_F(OfflineQueuePendingItemsTest, BeforeTheStartBothFilesAreWrittenWithoutARecord)
{
    // start() is what hands the queue its context, so an enqueue before it can leave only files.
    // The description still names the item's own UUID as its record.
    ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), false, 1.0));
    const QString id = PendingMeta::uuidText(*queue->pendingItemIDs().begin());
    EXPECT_FALSE(record(id));
    const auto items = OfflineTranscriptionQueue::loadPendingItems(folder());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].transcriptionID, id);
    EXPECT_EQ(items[0].audioFile, id + QStringLiteral(".wav"));
}

TEST_F(OfflineQueuePendingItemsTest, ACountBegunBeforeAnItemWasQueuedOrRemovedNeverUndoesIt)
{
    // Every list of waiting items the queue announces, in order.
    std::vector<QSet<QUuid>> announced;
    // Listening to the signal catches a wrong set that a later count would correct; the final
    // state alone would hide it.
    QObject::connect(queue.get(), &OfflineTranscriptionQueue::pendingItemIDsChanged,
                     [&] { announced.push_back(queue->pendingItemIDs()); });

    // A count of the empty folder has read it but not reported yet when an item arrives.
    queue->reload();
    // The read has now ended on its worker, but its result can be delivered only when the event
    // loop runs. No spin comes before enqueue(), so the outdated empty result arrives after the
    // item does.
    workerPool().waitForDone();
    ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), false, 1.0));
    const QUuid id = *queue->pendingItemIDs().begin();
    workerPool().waitForDone();
    // Delivers the outdated result together with that of any newer count.
    spinFor(std::chrono::milliseconds(20));
    for (const QSet<QUuid>& ids : announced)
        EXPECT_TRUE(ids.contains(id)) << "the item vanished for a moment";
    EXPECT_EQ(queue->pendingItemIDs(), QSet<QUuid>{id});

    // The same with a count that read the folder while the item was still there.
    announced.clear();
    // This count reads the folder with the item still in it. Its result stays undelivered until
    // the spin below, by which time the files have been removed.
    queue->reload();
    workerPool().waitForDone();
    const auto items = OfflineTranscriptionQueue::loadPendingItems(folder());
    ASSERT_EQ(items.size(), 1u);
    queue->removeItemFiles(items[0]);
    workerPool().waitForDone();
    spinFor(std::chrono::milliseconds(20));
    for (const QSet<QUuid>& ids : announced)
        EXPECT_FALSE(ids.contains(id)) << "the removed item came back";
    EXPECT_TRUE(queue->pendingItemIDs().isEmpty());
}

TEST_F(OfflineQueuePendingItemsTest, AQueueThatGoesWhileItsFolderIsReadForItsLimitsIsNotTouchedAgain)
{
    {
        // The read of the folder that an item's arrival starts waits for a thread; the run's
        // end takes the queue meanwhile.
        HeldWorkers held;
        ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), false, 1.0));
        spinFor(std::chrono::milliseconds(20));
        // Must happen inside the block: the held workers are released at its end, so the folder
        // read then runs with its queue already destroyed.
        queue.reset();
    }
    workerPool().waitForDone();
    spinFor(std::chrono::milliseconds(20));
    // The files belong to the folder and not to the queue object, so the item outlives it;
    // loadPendingItems() is static and needs no queue.
    EXPECT_EQ(OfflineTranscriptionQueue::loadPendingItems(folder()).size(), 1u);
}

TEST_F(OfflineQueuePendingItemsTest, ARecordingThatCannotBeCopiedQueuesNothing)
{
    // Started so that a placeholder could be created at all; without a context the empty store
    // checked below would prove nothing.
    startQueue();
    EXPECT_FALSE(
        queue->enqueue(TestEnvironment::root() + QStringLiteral("/missing.m4a"), mode(), QString(), true, 1.0));
    EXPECT_TRUE(queue->pendingItemIDs().isEmpty());
    EXPECT_TRUE(folderFiles().isEmpty());
    auto all = context().fetch<Transcription>();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

TEST_F(OfflineQueuePendingItemsTest, AudioIsAttachedToThePlaceholderOnlyInTheCloudStoreAndUpTo30MiB)
{
    startQueue();
    // The limit is 30 × 1024 × 1024 = 31457280 bytes and includes that size; one byte more is left
    // out. An empty recording is not attached either, nor is one of 1024 bytes while the store is
    // not in the cloud. The last row shows that attaching works again after the refusals.
    const std::vector<std::tuple<bool, qint64, bool>> cases{
        {true, 31457280, true}, {true, 31457281, false}, {true, 0, false}, {false, 1024, false}, {true, 1024, true}};
    for (const auto& [migrated, size, attached] : cases) {
        SharedDefaults::setBoolean(migrated, SharedDefaultsKey::cloudKitMigrated);
        const QString source = TestEnvironment::root() + QStringLiteral("/big.m4a");
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Sets the length without writing 30 MiB of content. Truncate above drops what the
        // previous round left in the same file.
        ASSERT_TRUE(f.resize(size));
        f.close();
        const QSet<QUuid> before = queue->pendingItemIDs();
        // Must succeed in each case: size and store decide only whether the record gets a copy of
        // the audio, not whether the item is queued.
        ASSERT_TRUE(queue->enqueue(source, mode(), QString(), true, 1.0));
        const QUuid id = *(queue->pendingItemIDs() - before).begin();
        const auto r = record(PendingMeta::uuidText(id));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->audioData.has_value(), attached) << size;
        if (attached) {
            EXPECT_EQ(r->audioData->size(), size);
        }
    }
}

TEST_F(OfflineQueuePendingItemsTest, DescriptionsAreReadWithTheirOptionalKeysMissingAndOldestFirst)
{
    // Written first but expected second, so the order has to come from createdAt and not from the
    // order of writing.
    const PendingMeta newer = writeItem(now() - 10);
    PendingMeta older = writeItem(now() - 20, QStringLiteral("not a uuid"));
    older.reason.reset();
    older.sendsDictionaryBias.reset();
    older.appliesDictionaryReplacements.reset();
    // Replaces the description that writeItem() left under this name, now without the three
    // optional values.
    writeFile(older.jsonFileName(), older.toJson());
    // Required key missing: unreadable, left in place, but counted.
    const QString noLanguage = PendingMeta::uuidText(QUuid::createUuid());
    writeFile(noLanguage + QStringLiteral(".json"),
              R"({"id":"x","audioFile":"x.m4a","modeName":"m","provider":"groq","model":"m","enableAI":false,)"
              R"("aiProvider":"claude","aiModel":"m","prompt":"","duration":1,"createdAt":1})");
    writeFile(QStringLiteral("broken.json"), "{");
    // Holds a readable description, so only its upper-case extension can keep it out of the list
    // and the count.
    writeFile(PendingMeta::uuidText(QUuid::createUuid()) + QStringLiteral(".JSON"), newer.toJson());
    writeFile(QStringLiteral("notes.txt"), "ignored");

    const auto items = OfflineTranscriptionQueue::loadPendingItems(folder());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], older);
    EXPECT_FALSE(items[0].recordID().has_value()) << "a transcriptionID that is not a UUID names no record";
    EXPECT_EQ(items[1], newer);

    queue->reload();
    // The count takes the four files ending in .json, readable or not: newer, older, the one
    // without a language and broken.json. The IDs come from the file names, so broken.json is
    // counted but adds none, which leaves three.
    ASSERT_TRUE(spinUntil([&] { return queue->pendingCount() == 4; })) << queue->pendingCount();
    EXPECT_EQ(queue->pendingItemIDs(),
              (QSet<QUuid>{QUuid::fromString(newer.id), QUuid::fromString(older.id), QUuid::fromString(noLanguage)}));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("broken.json"))));
}

TEST_F(OfflineQueuePendingItemsTest, PendingMetaRejectsWrongTypesAndReadsNullOptionalsAsAbsent)
{
    // Left without its closing brace so that each case can append keys or just end the object.
    const QByteArray base =
        R"({"id":"A","audioFile":"A.m4a","modeName":"m","provider":"groq","model":"m","language":"fr",)"
        R"("enableAI":true,"aiProvider":"claude","aiModel":"m","prompt":"p","duration":2,"createdAt":3)";
    EXPECT_TRUE(PendingMeta::fromJson(base + "}").has_value());
    // An unknown key is ignored, whereas a wrong type below rejects the whole description even
    // when the key is optional.
    EXPECT_TRUE(PendingMeta::fromJson(base + R"(,"reason":null,"extra":[1]})").has_value());
    EXPECT_FALSE(PendingMeta::fromJson(base + R"(,"reason":5})").has_value());
    EXPECT_FALSE(PendingMeta::fromJson(base + R"(,"sendsDictionaryBias":"yes"})").has_value());
    EXPECT_FALSE(PendingMeta::fromJson(base + R"(,"transcript":["a"]})").has_value());
    EXPECT_EQ(PendingMeta::fromJson(base + R"(,"transcript":"dit \u00e9"})")->transcript, QStringLiteral("dit é"));
    PendingMeta kept = *PendingMeta::fromJson(base + "}");
    kept.transcript = QStringLiteral("ce que le fournisseur a répondu");
    EXPECT_EQ(PendingMeta::fromJson(kept.toJson()), kept) << "kept as it was written";
    // The number 1 is not taken for true: types must match exactly, with no conversion.
    QByteArray wrong = base;
    wrong.replace(R"("enableAI":true)", R"("enableAI":1)");
    EXPECT_FALSE(PendingMeta::fromJson(wrong + "}").has_value());
    // Starts again from the intact text, so that the quoted duration is the only thing that can
    // cause the rejection.
    wrong = base;
    wrong.replace(R"("duration":2)", R"("duration":"2")");
    EXPECT_FALSE(PendingMeta::fromJson(wrong + "}").has_value());
}

TEST_F(OfflineQueuePendingItemsTest, WhyAnItemWaitsIsReadFromItsOwnKeysOrFromTheReasonOfOlderDescriptions)
{
    const QByteArray base =
        R"({"id":"A","audioFile":"A.m4a","modeName":"m","provider":"groq","model":"m","language":"fr",)"
        R"("enableAI":true,"aiProvider":"claude","aiModel":"m","prompt":"p","duration":2,"createdAt":3)";
    struct Case {
        const char* keys;
        PendingWait expected;
    };
    using K = PendingWait::Kind;
    // A known waitReason wins over reason. With neither key the wait is on the engine, and an
    // unknown kind such as "later-kind" falls back to reason, here "offline", giving network.
    // waitDetail is kept for an engine's failure and dropped for a network wait, and the vendor's
    // name keeps its spelling, so "groq" and "Groq" stay different.
    const Case cases[] = {
        {R"(})", PendingWait(K::engine)},
        {R"(,"reason":"offline"})", PendingWait(K::network)},
        {R"(,"reason":"failed"})", PendingWait(K::engine)},
        {R"(,"reason":"failed","waitReason":"refused","waitVendor":"groq"})",
         PendingWait(K::refused, QStringLiteral("groq"))},
        {R"(,"reason":"failed","waitReason":"missingKey","waitVendor":"Groq"})",
         PendingWait(K::missingKey, QStringLiteral("Groq"))},
        {R"(,"reason":"offline","waitReason":"network"})", PendingWait(K::network)},
        {R"(,"reason":"offline","waitReason":"later-kind"})", PendingWait(K::network)},
        {R"(,"reason":"failed","waitReason":"engine","waitDetail":"Service error (503): panne"})",
         PendingWait(K::engine, {}, QStringLiteral("Service error (503): panne"))},
        {R"(,"reason":"offline","waitReason":"network","waitDetail":"left by a later kind"})", PendingWait(K::network)},
    };
    for (const Case& c : cases) {
        const QByteArray json = base + c.keys;
        SCOPED_TRACE(json.toStdString());
        const std::optional<PendingMeta> item = PendingMeta::fromJson(json);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(PendingWait::of(*item), c.expected);
        // Written back, it reads the same.
        PendingMeta copy = *item;
        // The copy still holds the keys it was read with, including a detail that the expected
        // wait lacks, so the round trip also covers writing over leftovers.
        c.expected.writeTo(copy);
        EXPECT_EQ(PendingWait::of(*PendingMeta::fromJson(copy.toJson())), c.expected);
    }
    // An unknown word is tolerated as a kind, but a value that is not a string makes the
    // description unreadable.
    EXPECT_FALSE(PendingMeta::fromJson(base + R"(,"waitReason":3})").has_value());
    EXPECT_FALSE(PendingMeta::fromJson(base + R"(,"waitDetail":3})").has_value());
    // A description written before the cause was kept says the failure without it.
    EXPECT_EQ(
        PendingWait::of(*PendingMeta::fromJson(base + R"(,"reason":"failed","waitReason":"engine"})")).explanation(),
        QStringLiteral("La transcription a échoué — nouvel essai automatique dans un moment."));
}

TEST_F(OfflineQueuePendingItemsTest, PruningKeepsAnItemExactlyThirtyDaysOldAndDropsAnOlderOne)
{
    // Pruning needs the context that start() hands over in order to remove a dropped item's
    // placeholder.
    startQueue();
    const QString keptRecord = PendingMeta::uuidText(QUuid::createUuid());
    const QString droppedRecord = PendingMeta::uuidText(QUuid::createUuid());
    waitingRecord(keptRecord);
    waitingRecord(droppedRecord);
    const PendingMeta kept = writeItem(now() - OfflineTranscriptionQueue::maxPendingAge, keptRecord);
    // One millisecond past the limit is enough to be dropped, while an age equal to maxPendingAge
    // above is kept. The comparison is exact only because the clock stands still.
    const PendingMeta dropped = writeItem(now() - OfflineTranscriptionQueue::maxPendingAge - 0.001, droppedRecord);

    prune();
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(kept.jsonFileName())));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(kept.audioFile)));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(dropped.jsonFileName())));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(dropped.audioFile)));
    EXPECT_TRUE(record(keptRecord));
    EXPECT_FALSE(record(droppedRecord)) << "its waiting placeholder leaves the history";
}

TEST_F(OfflineQueuePendingItemsTest, PruningKeepsTheHundredNewestAndDeletesOnlyAWaitingRecord)
{
    startQueue();
    // The second row has a finished record: its item's files go just the same, but the
    // transcription stays in the history.
    const std::vector<std::pair<bool, bool>> cases{{true, false}, {false, true}}; // record waits → deleted
    for (const auto& [waiting, recordSurvives] : cases) {
        // Removes the hundred items left by the previous round, so that each round starts from an
        // empty folder and exceeds the limit by exactly one.
        for (const QString& f : folderFiles())
            QFile::remove(QDir(folder()).filePath(f));
        std::vector<PendingMeta> items;
        const QString oldestRecord = PendingMeta::uuidText(QUuid::createUuid());
        waitingRecord(oldestRecord, waiting);
        items.push_back(writeItem(now() - 5000, oldestRecord));
        // Creation times run from now - 4000 to now - 3901, one second apart. With the item at now
        // - 5000 that makes 101, all far too young for the age limit, so only the count can remove
        // one.
        for (int i = 0; i < 100; ++i)
            items.push_back(writeItem(now() - 4000 + i));

        prune();
        const auto left = OfflineTranscriptionQueue::loadPendingItems(folder());
        ASSERT_EQ(left.size(), 100u);
        // The list is sorted oldest first, so with items[0] gone its front must be the item
        // created at now - 4000.
        EXPECT_EQ(left.front(), items[1]) << "only the oldest went";
        EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(items[0].audioFile)));
        EXPECT_EQ(bool(record(oldestRecord)), recordSurvives);
    }
}

TEST_F(OfflineQueuePendingItemsTest, AnItemWhoseNamesLeaveTheFolderIsNeitherReadNorDeleted)
{
    startQueue();
    // A file beside the queue's folder that "../x" would name.
    const QString outside = QDir(folder()).absoluteFilePath(QStringLiteral("../x"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not yours");
    }
    PendingMeta evil = writeItem(now() - OfflineTranscriptionQueue::maxPendingAge - 100); // old enough to prune
    QFile::remove(QDir(folder()).filePath(evil.audioFile));
    // The description keeps its valid id and file name; the audio name alone points out of the
    // folder, at the file created above.
    evil.audioFile = QStringLiteral("../x");
    writeFile(evil.jsonFileName(), evil.toJson());
    PendingMeta badID = writeItem(now() - OfflineTranscriptionQueue::maxPendingAge - 100);
    badID.id = QStringLiteral("../y");
    // The changed id can no longer serve as a file name here, so the original UUID is taken from
    // the audio name, up to its first dot. The description thus sits in the folder and only its
    // content is wrong.
    writeFile(badID.audioFile.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".json"), badID.toJson());

    EXPECT_TRUE(OfflineTranscriptionQueue::loadPendingItems(folder()).empty());
    prune();
    // Pruning tests the deleting path and this pass the sending path; neither may act on the two
    // items.
    runPass();
    EXPECT_TRUE(QFileInfo::exists(outside)) << "never deleted";
    // An ignored description is left where it is and not cleaned up, although it is past the age
    // limit.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(evil.jsonFileName())));
    EXPECT_EQ(server.requestCount(), 0u) << "never read and sent";
    // Hands the item over directly, past the check that loading makes, so removeItemFiles() has to
    // refuse the outside name by itself.
    queue->removeItemFiles(evil);
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(logLinesWith(QStringLiteral("APP offlineQueue: ignored ")).isEmpty());
}

TEST_F(OfflineQueuePendingItemsTest, NetworkErrorsAreTheTransportFailuresThatMeanNoNetwork)
{
    using C = NetworkError::Code;
    // The error's type counts as well as its meaning: timedOut from the transport is a network
    // error, while APIError::networkTimeout() is not. A cancelled request, a failed secure
    // connection and a bad response are transport errors too, but do not mean that the network is
    // away.
    const std::vector<std::pair<Failure, bool>> cases{
        {NetworkError{C::notConnectedToInternet, {}}, true},
        {NetworkError{C::networkConnectionLost, {}}, true},
        {NetworkError{C::timedOut, {}}, true},
        {NetworkError{C::cannotConnectToHost, {}}, true},
        {NetworkError{C::cannotFindHost, {}}, true},
        {NetworkError{C::cancelled, {}}, false},
        {NetworkError{C::secureConnectionFailed, {}}, false},
        {NetworkError{C::badServerResponse, {}}, false},
        {APIError::networkTimeout(), false},
        {APIError::missingAPIKey(QStringLiteral("Groq")), false},
        {Failure::other(QStringLiteral("x"), QStringLiteral("y")), false}};
    for (const auto& [failure, expected] : cases)
        EXPECT_EQ(OfflineTranscriptionQueue::isNetworkError(failure), expected)
            << failure.localizedDescription().toStdString();
}

TEST_F(OfflineQueuePendingItemsTest, RetryFailuresAreEqualByKindAndProvider)
{
    using F = OfflineRetryPolicy::Failure;
    EXPECT_EQ(F::transient(), F::transient());
    EXPECT_EQ(F::missingKey(QStringLiteral("Groq")), F::missingKey(QStringLiteral("Groq")));
    // The provider is part of the identity, so missing keys of two vendors are two different
    // failures.
    EXPECT_FALSE(F::missingKey(QStringLiteral("Groq")) == F::missingKey(QStringLiteral("OpenAI")));
    EXPECT_FALSE(F::missingKey(QStringLiteral("Groq")) == F::transient());
    // The provider's name must pass from the API error into the retry failure unchanged, since
    // equality depends on it.
    EXPECT_EQ(OfflineRetryPolicy::classify(APIError::missingAPIKey(QStringLiteral("Deepgram"))),
              F::missingKey(QStringLiteral("Deepgram")));
    EXPECT_EQ(OfflineRetryPolicy::classify(APIError::serverError(500)), F::transient());
    // Waits are in seconds: half an hour for a missing key, one minute for a transient failure.
    // The kind is enough to choose the wait, so an empty provider name does here.
    EXPECT_DOUBLE_EQ(OfflineRetryPolicy::backoffSeconds(F::missingKey(QString())), 1800);
    EXPECT_DOUBLE_EQ(OfflineRetryPolicy::backoffSeconds(F::transient()), 60);
}

} // namespace

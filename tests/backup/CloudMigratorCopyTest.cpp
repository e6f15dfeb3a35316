// The copy of the older store into the synced one: the document's chunks, the
// supplementary copy of what the document leaves out, and a second run that adds nothing.
#include "backup/CloudMigratorCopy.h"

#include "MigrationStores.h"
#include "backup/DataBackup.h"
#include "core/SharedDefaults.h"
#include "model/store/SqliteChangeJournal.h"
#include "speech/DictationAudioArchive.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QTimer>

using namespace tirn;
using namespace tirn::test;

namespace {

// Each date in these tests is this fixed instant or an offset from it, apart from the one set in
// 2099, so which dictation is newest and which edit beats which deletion never depend on the day
// of the run.
const QDateTime copyT0(QDate(2025, 6, 1), QTime(8, 0, 0), Qt::UTC);

// The ids are random and unique, so a test can check which entry sits at which place in a chunk,
// not only how many there are.
template <typename DTO>
std::vector<DTO> entriesWithIDs(int count)
{
    std::vector<DTO> entries(static_cast<size_t>(count), DTO{});
    for (auto& e : entries)
        e.id = QUuid::createUuid();
    return entries;
}

// What a chunk carries, as one word per member that holds something.
QString chunkShape(const BackupPayload& c)
{
    QStringList parts;
    auto note = [&parts](const char* name, size_t n) {
        // A plain list that is empty leaves no word, so an empty list and an untouched one look
        // the same in the shape.
        if (n)
            parts << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(n);
    };
    note("prompts", c.prompts.size());
    note("modes", c.modes.size());
    note("dictionary", c.dictionary.size());
    // The optional lists are told apart from the plain ones: one that is set but empty still
    // shows, as "tombstones:0", and only an unset one is silent.
    if (c.tombstones)
        parts << QStringLiteral("tombstones:%1").arg(c.tombstones->size());
    note("notes", c.notes.size());
    note("transcriptions", c.transcriptions.size());
    note("learning", c.learning.size());
    note("usage", c.usage.size());
    if (c.transformStats)
        parts << QStringLiteral("transformStats:%1").arg(c.transformStats->size());
    if (c.statsBuckets)
        parts << QStringLiteral("statsBuckets:%1").arg(c.statsBuckets->size());
    if (c.usageBuckets)
        parts << QStringLiteral("usageBuckets:%1").arg(c.usageBuckets->size());
    // A chunk with no list at all reads "-", so it still takes a place in the compared sequence
    // and cannot go unnoticed.
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QLatin1Char(' '));
}

TEST(CloudMigratorChunks, TheDocumentInItsChunks)
{
    // The sizes are chosen against the run of 200 asked for below: 450 transcriptions split as
    // 200, 200 and 50; 401 usage entries pass by one the 400 that a usage chunk holds, leaving a
    // chunk of 1; 800 transform stats still fit in a single chunk.
    BackupPayload p;
    p.app = QStringLiteral("Tirn");
    p.exportedAt = copyT0;
    p.prompts = entriesWithIDs<PromptDTO>(2);
    p.modes = entriesWithIDs<ModeDTO>(1);
    p.dictionary = entriesWithIDs<DictionaryDTO>(3);
    p.notes = entriesWithIDs<NoteDTO>(4);
    p.transcriptions = entriesWithIDs<TranscriptionDTO>(450);
    p.usage = entriesWithIDs<UsageDTO>(401);
    p.transformStats = entriesWithIDs<TransformStatDTO>(800);
    p.tombstones = std::vector<TombstoneDTO>(2);
    p.statsBuckets = entriesWithIDs<MonthlyBucketDTO>(1);
    p.usageBuckets = entriesWithIDs<DailyUsageBucketDTO>(2);
    // The totals and the widget layouts are filled in only to show that no chunk carries them: the
    // loop below expects them unset in each chunk.
    p.stats = BackupStats{};
    p.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("words")}}};

    const auto chunks = CloudMigrator::chunkPayload(p, 200);
    QStringList shapes;
    for (const auto& c : chunks) {
        // The shapes are compared as one ordered sequence, so a list that moves to another chunk,
        // or a chunk that changes place, fails the test as surely as a wrong count.
        shapes << chunkShape(c);
        EXPECT_EQ(c.schema, 1);
        EXPECT_EQ(c.app, QStringLiteral("Tirn"));
        EXPECT_EQ(c.exportedAt, copyT0);
        EXPECT_FALSE(c.stats || c.widgetLayouts || c.widgetLayoutsUpdatedAt);
    }
    EXPECT_EQ(shapes,
              (QStringList{QStringLiteral("prompts:2 modes:1 dictionary:3 tombstones:2"), QStringLiteral("notes:4"),
                           QStringLiteral("transcriptions:200"), QStringLiteral("transcriptions:200"),
                           QStringLiteral("transcriptions:50"), QStringLiteral("usage:400"), QStringLiteral("usage:1"),
                           QStringLiteral("transformStats:800"), QStringLiteral("statsBuckets:1 usageBuckets:2")}));
    // Runs keep the document's order.
    EXPECT_EQ(chunks[3].transcriptions.front().id, p.transcriptions[200].id);
    // Chunks 2, 3 and 4 are the three transcription runs, so the last one holds entries 400 to 449
    // and ends on the document's last entry.
    EXPECT_EQ(chunks[4].transcriptions.back().id, p.transcriptions.back().id);
    // The total is 1666: each list counts its entries, tombstones and buckets included, while the
    // totals and widget layouts set above add nothing.
    EXPECT_EQ(CloudMigrator::totalItemCount(p), 2 + 1 + 3 + 4 + 450 + 401 + 800 + 2 + 1 + 2);

    // Below 1, each list travels whole.
    QStringList whole;
    // A run size of 0 must neither loop for ever nor drop entries.
    for (const auto& c : CloudMigrator::chunkPayload(p, 0))
        whole << chunkShape(c);
    // The first two shapes, the small lists and the notes, are skipped because they are not cut in
    // either case. What follows is one chunk per long list: 450, 401 and 800.
    EXPECT_EQ(whole.mid(2, 3),
              (QStringList{QStringLiteral("transcriptions:450"), QStringLiteral("usage:401"),
                           QStringLiteral("transformStats:800")}));

    // An empty document still gives three chunks with nothing in them while its total is 0, so the
    // number of chunks says nothing about whether there is anything to copy.
    BackupPayload empty;
    empty.exportedAt = copyT0;
    QStringList emptyShapes;
    for (const auto& c : CloudMigrator::chunkPayload(empty, 200))
        emptyShapes << chunkShape(c);
    EXPECT_EQ(emptyShapes, (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}));
    EXPECT_EQ(CloudMigrator::totalItemCount(empty), 0);
}

// Runs the copy from legacy() to cloud(), the two stores the base fixture provides, and reads the
// result back through the cloud context.
class CloudMigratorCopyTest : public MigrationStores {
protected:
    // `count` dictations a minute apart, the newest first in `ids`, each with its audio in the row.
    std::vector<QUuid> seedDictationsWithAudio(int count)
    {
        // Entry i is i minutes older than copyT0 and its audio is "AAC" followed by i, so ids[0]
        // is the newest, with "AAC0", and a row that received another row's audio would show it.
        std::vector<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            auto t = add(legacy(), dictation(QStringLiteral("Dictée %1").arg(i), copyT0.addSecs(-60 * i)));
            t->audioData = QByteArray("AAC") + QByteArray::number(i);
            ids.push_back(t->id);
        }
        save(legacy());
        return ids;
    }

    // Waits for the asynchronous copy to end before returning. The value is the number of document
    // entries merged, which can differ from the number of rows added.
    Expected<qint64, Failure> copy() { return await(CloudMigrator::copyStore(legacy(), cloud())); }

    // Sorted newest first like the ids that seedDictationsWithAudio returns, so the result can be
    // compared directly with the first entries of that list.
    std::vector<QUuid> idsWithAudio()
    {
        FetchDescriptor<Transcription> d;
        d.where = {ColumnMatch::isNotNull(QStringLiteral("audioData"))};
        d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
        std::vector<QUuid> ids;
        const auto rows = cloud().fetchOrNone(d);
        for (const auto& t : rows)
            ids.push_back(t->id);
        return ids;
    }
};

TEST_F(CloudMigratorCopyTest, TheAudioBudgetGoesToTheNewestDictations)
{
    // Thirty is more than the 20 that an unset setting allows, so the default limit has something
    // to leave out.
    const std::vector<QUuid> ids = seedDictationsWithAudio(30);
    struct Case {
        std::optional<qint64> setting;
        size_t copied;
    };
    // With the setting unset the 20 newest keep their audio, with 0 none do, and with -1 all 30
    // do.
    for (const Case& c : {Case{std::nullopt, 20}, Case{0, 0}, Case{-1, 30}}) {
        // 999 only labels the case where the setting is unset, which has no number to print.
        SCOPED_TRACE(c.setting ? int(*c.setting) : 999);
        // Each case must start with no dictation in the synced store; otherwise the copy would
        // meet the rows of the case before, and their audio would blur the result.
        runSql(cloudContainer->configurations().front().filePath, QStringLiteral("DELETE FROM \"Transcription\""));
        SharedDefaults::setInteger(c.setting, SharedDefaultsKey::dictationAudioRetentionCount);
        ASSERT_TRUE(copy().has_value());
        EXPECT_EQ(idsWithAudio(), std::vector<QUuid>(ids.begin(), ids.begin() + qsizetype(c.copied)));
        // The limit governs the audio alone: the 30 rows arrive in every case, even when no audio
        // does.
        EXPECT_EQ(cloud().fetchCount<Transcription>().value(), 30);
    }
    // The audio the cloud rows took is the older rows' own, archived under their id.
    auto newest = cloud().fetchByID<Transcription>(ids.front());
    // This row was written by the last case, -1, in which every dictation keeps its audio;
    // ids.front() is entry 0, hence "AAC0".
    EXPECT_EQ(newest->audioData, QByteArray("AAC0"));
    EXPECT_TRUE(QFile::exists(
        QDir(*DictationAudioArchive::folderURL()).filePath(DictationAudioArchive::defaultFileName(*newest))));
}

TEST_F(CloudMigratorCopyTest, AWaitingDictationArrivesWithItsIDAndAudio)
{
    // An empty text with offlinePendingAt set is a dictation not yet transcribed. The count in
    // ASecondRunChangesNoTable leaves such a row out, so it travels with the supplementary copy
    // and not in the chunks.
    auto waiting = add(legacy(), dictation(QString(), copyT0));
    waiting->offlinePendingAt = copyT0;
    waiting->audioData = QByteArray("enregistrement");
    waiting->pendingRetryMetaJSON = QStringLiteral("{\"tries\":1}");
    save(legacy());

    ASSERT_TRUE(copy().has_value());
    // Looking it up by the older row's id is itself part of the check: a copy under a fresh id
    // would not be found.
    auto copied = cloud().fetchByID<Transcription>(waiting->id);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->audioData, QByteArray("enregistrement"));
    EXPECT_EQ(copied->offlinePendingAt, copyT0);
    EXPECT_EQ(copied->pendingRetryMetaJSON, QStringLiteral("{\"tries\":1}"));
    EXPECT_EQ(copied->createdAt, copyT0);
}

TEST_F(CloudMigratorCopyTest, ACloudDictationStillWaitingTakesTheFinishedText)
{
    auto done = add(legacy(), dictation(QStringLiteral("Texte final"), copyT0));
    done->wasSentToComputers = true;
    done->audioFileName = QStringLiteral("absent.m4a");
    done->aiFixCount = 3;
    save(legacy());
    // The clone keeps the id, which is what pairs the two rows. The fields below are then put back
    // to a waiting state, so that each value found later can only have come from the older row.
    auto waiting = add(cloud(), CloudMigrator::cloneTranscription(*done));
    waiting->text = QString();
    waiting->offlinePendingAt = copyT0;
    waiting->wasSentToComputers = false;
    waiting->audioFileName.reset();
    waiting->aiFixCount.reset();
    waiting->pendingRetryMetaJSON = QStringLiteral("{}");
    save(cloud());

    SharedDefaults::setInteger(0, SharedDefaultsKey::dictationAudioRetentionCount);
    // Only the supplementary copy runs, without the chunks, so every change seen in the row is its
    // doing. The limit of 0 set above keeps audio out of it.
    ASSERT_TRUE(await(CloudMigrator::copyExtras(legacy(), cloud())).has_value());
    auto row = cloud().fetchByID<Transcription>(done->id);
    EXPECT_EQ(row->text, QStringLiteral("Texte final"));
    EXPECT_FALSE(row->offlinePendingAt);
    EXPECT_TRUE(row->wasSentToComputers);
    EXPECT_EQ(row->audioFileName, QStringLiteral("absent.m4a"));
    EXPECT_EQ(row->aiFixCount, 3);
    // The synced row's own retry data stays as it was, even though the row no longer waits: taking
    // the finished text does not clear this field.
    EXPECT_EQ(row->pendingRetryMetaJSON, QStringLiteral("{}"));
}

TEST_F(CloudMigratorCopyTest, PromptVersionsFollowTheirPresetAndKeyBackupsCome)
{
    auto kept = add(legacy(), std::make_shared<PromptPreset>(QStringLiteral("Courriel"), QStringLiteral("Poli"), 1));
    // This preset is never added to a store; only its id is used, to give a version whose preset
    // exists nowhere.
    auto alone = std::make_shared<PromptPreset>(QStringLiteral("Seul"), QStringLiteral("Ici"), 2);
    auto version = add(legacy(),
                       std::make_shared<PromptVersion>(kept->id, QStringLiteral("Courriel"), QStringLiteral("Avant"),
                                                       PromptVersion::Origin::learning));
    // Overwrites the learning origin with a word that names no known one, to see what the copy
    // makes of it.
    version->originRaw = QStringLiteral("inconnu");
    auto orphan = add(legacy(),
                      std::make_shared<PromptVersion>(alone->id, QStringLiteral("Seul"), QStringLiteral("Avant"),
                                                      PromptVersion::Origin::edit));
    auto keys =
        add(legacy(), std::make_shared<KeyBackup>(QByteArray(16, 's'), QByteArray(32, 'v'), QByteArray(44, 'p')));
    save(legacy());

    ASSERT_TRUE(copy().has_value());
    auto copied = cloud().fetchByID<PromptVersion>(version->id);
    ASSERT_TRUE(copied);
    // An unknown origin arrives as "edit", neither kept as it was nor refused, so the version
    // itself is not lost.
    EXPECT_EQ(copied->originRaw, QStringLiteral("edit"));
    EXPECT_EQ(copied->createdAt, version->createdAt);
    // A version whose preset did not arrive is left behind, and the copy still succeeds.
    EXPECT_FALSE(cloud().fetchByID<PromptVersion>(orphan->id));
    auto keyCopy = cloud().fetchByID<KeyBackup>(keys->id);
    ASSERT_TRUE(keyCopy);
    EXPECT_EQ(keyCopy->encryptedPayload, keys->encryptedPayload);
    EXPECT_EQ(keyCopy->updatedAt, keys->updatedAt);
}

TEST_F(CloudMigratorCopyTest, ASecondRunChangesNoTable)
{
    seedEveryKind();
    // These five come on top of the single dictation that seedEveryKind adds; with the waiting one
    // below, that makes the 7 rows expected in the synced store.
    seedDictationsWithAudio(5);
    auto waiting = add(legacy(), dictation(QString(), copyT0));
    waiting->offlinePendingAt = copyT0;
    save(legacy());

    auto first = copy();
    ASSERT_TRUE(first.has_value());
    // Everything but the waiting dictation and the two kinds that stay on this computer.
    EXPECT_EQ(*first, 11 + 5);
    const auto counts = rowCounts(*cloudContainer);
    EXPECT_EQ(counts.value(QStringLiteral("Transcription")), 7);
    EXPECT_EQ(counts.value(QStringLiteral("PromptVersion")), 1);
    EXPECT_EQ(counts.value(QStringLiteral("KeyBackup")), 1);

    ASSERT_TRUE(copy().has_value());
    // Comparing the row counts of the tables catches a duplicate of any kind, including those the
    // first run's total leaves out.
    EXPECT_EQ(rowCounts(*cloudContainer), counts);

    // What the copy wrote is in the synced store's change journal, to be sent; the
    // older store, which is only read, has none.
    auto cloudFile = SqliteDatabase::open(cloudContainer->configurations().front().filePath).value();
    const auto journal =
        cloudFile->query(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE recordType = 'Transcription'")
                             .arg(SqliteChangeJournal::tableName()));
    ASSERT_TRUE(journal.has_value());
    // At least 7 and not exactly 7, which leaves room for a record that is journalled more than
    // once.
    EXPECT_GE(std::get<qint64>(journal->front().front()), 7);
    auto legacyFile = SqliteDatabase::open(ModelStore::legacyStorePath()).value();
    // Asks SQLite's own catalogue whether the table exists, because counting rows in a missing
    // table would be an error and not a zero.
    const auto legacyJournal = legacyFile->query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"),
                                                 {SqlValue(SqliteChangeJournal::tableName())});
    ASSERT_TRUE(legacyJournal.has_value());
    EXPECT_EQ(std::get<qint64>(legacyJournal->front().front()), 0);
}

// The copy merges several chunks between two saves; a dictation the older store holds twice,
// in two of those chunks, still arrives once, as when every chunk met the other's saved row.
TEST_F(CloudMigratorCopyTest, ADictationHeldTwiceInTwoChunksArrivesOnce)
{
    QUuid twice;
    for (int i = 0; i < 450; ++i) {
        auto t = add(legacy(), dictation(QStringLiteral("Dictée %1").arg(i), copyT0.addSecs(-60 * i)));
        // The id is picked up at entry 10 and given again to entry 400. They are 390 places apart,
        // so in runs of 200 they fall in the first and the third.
        if (i == 10)
            twice = t->id;
        if (i == 400)
            t->id = twice;
    }
    save(legacy());
    FetchDescriptor<Transcription> sameID;
    sameID.where = {ColumnMatch::in(QStringLiteral("id"), std::vector<QUuid>{twice})};
    // Makes sure the older store really holds both rows under one id; without that, the test would
    // prove nothing.
    ASSERT_EQ(legacy().fetchCount(sameID).value(), 2);

    auto copied = copy();
    ASSERT_TRUE(copied.has_value());
    // The result counts the entries merged, both holders of the id included, so it is 450 while
    // only 449 rows exist afterwards.
    EXPECT_EQ(*copied, 450);
    EXPECT_EQ(cloud().fetchCount<Transcription>().value(), 449);
    EXPECT_EQ(cloud().fetchCount(sameID).value(), 1);
}

// The older store's deletions reach the synced store with the copy, and again with each later
// copy of what the older store gained (the drain at the next launches): each is weighed once.
// A note the other computers edited after its deletion stays, one edited before goes; a
// deletion the older store holds dated 2099 counts from the first copy, and an edit made after
// that, brought back by the mirror, outlives every later copy.
TEST_F(CloudMigratorCopyTest, TheOlderStoresDeletionsAreWeighedOnceWhateverIsCopiedLater)
{
    // Static so that the lambda given to the clock can read it without a capture. Assigning it
    // later moves the time that the clock reports.
    static QDateTime now;
    now = copyT0;
    Clock::setOverride([] { return now; });
    const QDateTime in2099(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    const auto inCloud = [this](const QString& title, const QDateTime& updatedAt) {
        auto note = add(cloud(), std::make_shared<Note>(title, QStringLiteral("texte"), false));
        note->updatedAt = updatedAt;
        return note->id;
    };
    // The first two deletions are dated two days before copyT0: an edit at three days before loses
    // to its deletion, an edit at one day before wins.
    const QUuid editedBefore = inCloud(QStringLiteral("avant"), copyT0.addDays(-3));
    const QUuid editedAfter = inCloud(QStringLiteral("après"), copyT0.addDays(-1));
    const QUuid farAhead = inCloud(QStringLiteral("lointaine"), copyT0.addDays(-1));
    save(cloud());
    add(legacy(), std::make_shared<DeletionTombstone>(editedBefore, QStringLiteral("note"), copyT0.addDays(-2)));
    add(legacy(), std::make_shared<DeletionTombstone>(editedAfter, QStringLiteral("note"), copyT0.addDays(-2)));
    // Taken at its word, a deletion dated 2099 would beat every edit made until then. Counted from
    // the first copy, at copyT0, it still removes the note edited a day earlier.
    add(legacy(), std::make_shared<DeletionTombstone>(farAhead, QStringLiteral("note"), in2099));
    save(legacy());

    ASSERT_TRUE(copy().has_value());
    EXPECT_FALSE(cloud().fetchByID<Note>(editedBefore));
    EXPECT_TRUE(cloud().fetchByID<Note>(editedAfter));
    EXPECT_FALSE(cloud().fetchByID<Note>(farAhead));

    // Another computer edited the far-future one after the copy; the mirror brings it back.
    now = copyT0.addSecs(3600);
    auto back = add(cloud(), std::make_shared<Note>(QStringLiteral("lointaine"), QStringLiteral("reprise"), false));
    // The note returns under the id that was deleted, edited one hour after the first copy.
    back->id = farAhead;
    back->updatedAt = now;
    save(cloud());
    // The date matters: if each copy dated the 2099 deletion anew, this one would place it a day
    // after copyT0, later than the edit at one hour, and the note would be deleted again.
    now = copyT0.addDays(1);
    ASSERT_TRUE(copy().has_value());
    EXPECT_TRUE(cloud().fetchByID<Note>(editedAfter));
    auto kept = cloud().fetchByID<Note>(farAhead);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->content, QStringLiteral("reprise"));
}

TEST_F(CloudMigratorCopyTest, AnOlderStoreThatCannotBeReadFailsTheCopy)
{
    seedEveryKind();
    // The table is dropped directly in the file, so the copy meets the failure while reading the
    // older store.
    runSql(ModelStore::legacyStorePath(), QStringLiteral("DROP TABLE \"LearningSuggestion\""));
    auto copied = copy();
    ASSERT_FALSE(copied.has_value());
    EXPECT_TRUE(copied.error().localizedDescription().contains(QStringLiteral("LearningSuggestion")));
    // The failure is about another table, yet no note has reached the synced store either.
    EXPECT_EQ(cloud().fetchCount<Note>().value(), 0);
}

// The copy writes over connections of its own: the window keeps turning meanwhile, and a save
// asked then waits for the copy's end instead of for the files' lock.
TEST_F(CloudMigratorCopyTest, ASaveAskedWhileTheCopyWritesIsMadeAfterIt)
{
    seedDictationsWithAudio(30);
    bool sawHeld = false;
    QTimer tick;
    // An interval of 0 fires each time the event loop has nothing else to do, so ticks arrive only
    // if the loop keeps turning while the copy is awaited.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sawHeld || !cloudContainer->savesHeld())
            return;
        // Set before the save, so that a tick delivered while that save waits cannot add a second
        // dictation.
        sawHeld = true;
        add(cloud(), dictation(QStringLiteral("Pendant la copie"), copyT0.addSecs(60)));
        EXPECT_TRUE(cloud().save().has_value());
    });
    tick.start();
    ASSERT_TRUE(copy().has_value());
    tick.stop();
    // Without this check the test would also pass if the copy never held the saves and the timer
    // had done nothing.
    EXPECT_TRUE(sawHeld);
    EXPECT_FALSE(cloud().hasChanges());
    // The 30 copied rows and the one added meanwhile: neither write undid the other.
    EXPECT_EQ(cloud().fetchCount<Transcription>().value(), 31);
    EXPECT_EQ(idsWithAudio().size(), 20U);
}

} // namespace

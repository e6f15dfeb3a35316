// A large document merged into a real store file a chunk at a time: the event loop turns
// meanwhile, nothing is visible to other connections before the end, a chunk that fails
// undoes everything the import had done, a save made meanwhile stays out of it, and the
// chunks end as the whole document merged at once would.
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "core/StatsRefresher.h"
#include "core/StatsSnapshot.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QDateTime chunkedT0(QDate(2025, 6, 2), QTime(9, 0, 0), Qt::UTC);
constexpr int chunkedDictations = 2000;
const QString refusedText = QStringLiteral("refusée");

class DataChunkedImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        Clock::setOverride([] { return chunkedT0; });
        m_container = ModelStore::makeCloudContainer().value();
    }
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return m_container->mainContext(); }

    // What another connection to the files sees.
    template <typename T>
    qsizetype committedCount()
    {
        auto reader = ModelContainer::openReader(m_container->configurations()).value();
        return reader->mainContext().fetchCount<T>().value();
    }

    // A document of many dictations, a note, a deletion and widget layouts; the dictation at
    // `refusedAt` (if any) carries the text the store is made to refuse.
    static BackupPayload largeDocument(const QUuid& noteID, int refusedAt = -1)
    {
        BackupPayload p;
        p.app = QStringLiteral("Tirn");
        p.exportedAt = chunkedT0;
        for (int i = 0; i < chunkedDictations; ++i) {
            TranscriptionDTO e;
            e.id = QUuid::createUuid();
            e.text = i == refusedAt ? refusedText : QStringLiteral("dictée %1").arg(i);
            e.createdAt = chunkedT0.addSecs(-i);
            e.duration = 1;
            e.modeName = QStringLiteral("Normal");
            e.transcriptionProvider = QStringLiteral("groq");
            e.transcriptionModel = QStringLiteral("w");
            p.transcriptions.push_back(e);
        }
        NoteDTO note;
        note.id = noteID;
        note.title = QStringLiteral("titre importé");
        note.content = QStringLiteral("contenu importé");
        note.createdAt = chunkedT0.addDays(-2);
        note.updatedAt = chunkedT0;
        p.notes = {note};
        p.tombstones = std::vector<TombstoneDTO>{{QUuid::createUuid(), QStringLiteral("note"), chunkedT0}};
        p.widgetLayouts = QMap<QString, QStringList>{{QStringLiteral("small"), {QStringLiteral("words")}}};
        p.widgetLayoutsUpdatedAt = chunkedT0;
        return p;
    }

    // The store file itself refuses the dictation of `refusedText`, whichever connection writes
    // it; the store's index, or -1.
    int refuseOneDictation()
    {
        const int store = m_container->storeIndex(Transcription::recordType());
        const QString table = SqliteDatabase::quoted(Transcription::recordType().name());
        const bool made = store >= 0
            && m_container->database(store)
                   .exec(QStringLiteral("CREATE TRIGGER main.refuse_one BEFORE INSERT ON %1 WHEN NEW.\"text\" = '%2' "
                                        "BEGIN SELECT RAISE(ABORT, 'refusée'); END")
                             .arg(table, refusedText))
                   .has_value();
        return made ? store : -1;
    }

    std::shared_ptr<ModelContainer> m_container;
};

TEST_F(DataChunkedImportTest, TheEventLoopTurnsAndOthersSeeNothingBeforeTheEnd)
{
    int ticks = 0;
    qsizetype seenMidway = -1;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (seenMidway < 0)
            seenMidway = committedCount<Transcription>();
    });
    std::vector<std::pair<qint64, qint64>> steps;
    DataBackup::ImportProgress progress = [&steps](qint64 done, qint64 total) { steps.emplace_back(done, total); };
    timer.start();
    const auto summary =
        test::await(DataBackup::applyInChunks(largeDocument(QUuid::createUuid()), context(), progress));
    timer.stop();

    ASSERT_TRUE(summary.has_value()) << summary.error().localizedDescription().toStdString();
    EXPECT_EQ(summary->transcriptions, chunkedDictations);
    EXPECT_EQ(summary->notes, 1);
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(seenMidway, 0);
    ASSERT_GT(steps.size(), size_t(5));
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(steps[i].first, steps[i - 1].first);
    EXPECT_EQ(steps.back().first, steps.back().second);
    EXPECT_EQ(committedCount<Transcription>(), chunkedDictations);
    EXPECT_EQ(committedCount<Note>(), 1);
    EXPECT_EQ(loadWidgetLayouts().value(QStringLiteral("small")), QStringList{QStringLiteral("words")});

    // Again: everything is there already, nothing is created.
    const auto again = test::await(DataBackup::applyInChunks(largeDocument(QUuid::createUuid()), context(), {}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->transcriptions, chunkedDictations); // fresh ids: created
    EXPECT_EQ(committedCount<Transcription>(), 2 * chunkedDictations);
}

TEST_F(DataChunkedImportTest, AChunkThatFailsMidwayUndoesTheWholeImport)
{
    // A note the import would bring up to date, held by the main context meanwhile.
    auto held = std::make_shared<Note>(QStringLiteral("titre local"), QStringLiteral("contenu local"), false);
    held->updatedAt = chunkedT0.addDays(-5);
    context().insert(held);
    ASSERT_TRUE(context().save().has_value());

    const int store = refuseOneDictation();
    ASSERT_GE(store, 0);

    std::vector<qint64> steps;
    DataBackup::ImportProgress progress = [&steps](qint64 done, qint64) { steps.push_back(done); };
    const auto result =
        test::await(DataBackup::applyInChunks(largeDocument(held->id, chunkedDictations * 3 / 4), context(), progress));
    ASSERT_FALSE(result.has_value());
    // It failed midway: several chunks had been saved within the import.
    ASSERT_GT(steps.size(), size_t(3));

    EXPECT_EQ(committedCount<Transcription>(), 0);
    EXPECT_EQ(committedCount<DeletionTombstone>(), 0);
    EXPECT_EQ(committedCount<Note>(), 1);
    EXPECT_EQ(held->title, QStringLiteral("titre local"));
    EXPECT_EQ(context().fetchByID<Note>(held->id)->content, QStringLiteral("contenu local"));
    EXPECT_TRUE(loadWidgetLayouts().isEmpty());

    // The store takes later saves as usual, and nothing of the import comes with them.
    ASSERT_TRUE(m_container->database(store).exec(QStringLiteral("DROP TRIGGER main.refuse_one")).has_value());
    context().insert(std::make_shared<Note>(QStringLiteral("autre"), QStringLiteral("chose"), false));
    ASSERT_TRUE(context().save().has_value());
    EXPECT_EQ(committedCount<Note>(), 2);
    EXPECT_EQ(committedCount<Transcription>(), 0);

    // Without the refusal the same document goes in whole.
    const auto retried =
        test::await(DataBackup::applyInChunks(largeDocument(held->id, chunkedDictations * 3 / 4), context(), {}));
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(committedCount<Transcription>(), chunkedDictations);
    EXPECT_EQ(context().fetchByID<Note>(held->id)->title, QStringLiteral("titre importé"));
}

// A chunk that cannot be read (the file changed under the import) after several were merged:
// the import fails with its reason and the store keeps none of them.
TEST_F(DataChunkedImportTest, AChunkThatCannotBeReadMidwayUndoesTheWholeImport)
{
    DataBackup::ImportChunks cut = DataBackup::chunkForImport(largeDocument(QUuid::createUuid()));
    const QString reason = QStringLiteral("Le fichier a changé pendant sa lecture.");
    cut.next = [inner = cut.next, reason, read = 0]() mutable -> Expected<std::optional<BackupPayload>, QString> {
        if (++read == 5)
            return unexpected(reason);
        return inner();
    };
    std::vector<qint64> steps;
    DataBackup::ImportProgress progress = [&steps](qint64 done, qint64) { steps.push_back(done); };
    const auto result = test::await(DataBackup::applyInChunks(std::move(cut), context(), progress));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().localizedDescription().contains(reason))
        << result.error().localizedDescription().toStdString();
    ASSERT_EQ(steps.size(), size_t(4)) << "four chunks were merged before the one that could not be read";

    EXPECT_EQ(committedCount<Transcription>(), 0);
    EXPECT_EQ(committedCount<Note>(), 0);
    EXPECT_EQ(committedCount<DeletionTombstone>(), 0);
    EXPECT_TRUE(loadWidgetLayouts().isEmpty());
}

TEST_F(DataChunkedImportTest, ASaveMadeDuringAFailingImportIsKeptAndTheImportLeavesNothing)
{
    ASSERT_GE(refuseOneDictation(), 0);
    auto other = std::make_shared<Note>(QStringLiteral("pendant l'import"), QStringLiteral("à garder"), false);
    bool savedMidway = false;
    DataBackup::ImportProgress progress = [&](qint64, qint64) {
        if (savedMidway)
            return;
        savedMidway = true;
        context().insert(other);
        EXPECT_TRUE(context().save().has_value());
        // The save waits for the import rather than joining it.
        EXPECT_EQ(committedCount<Note>(), 0);
    };
    const auto result = test::await(
        DataBackup::applyInChunks(largeDocument(QUuid::createUuid(), chunkedDictations * 3 / 4), context(), progress));
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(savedMidway);

    EXPECT_EQ(committedCount<Transcription>(), 0);
    EXPECT_EQ(committedCount<DeletionTombstone>(), 0);
    EXPECT_TRUE(loadWidgetLayouts().isEmpty());
    EXPECT_FALSE(context().hasChanges());
    auto reader = ModelContainer::openReader(m_container->configurations()).value();
    const auto notes = reader->mainContext().fetch<Note>().value();
    ASSERT_EQ(notes.size(), size_t(1));
    EXPECT_EQ(notes.front()->id, other->id);
    EXPECT_EQ(notes.front()->content, QStringLiteral("à garder"));
}

// A deletion and a later edit of one note, in one file: its tombstones come with the first
// chunk and the notes with a later one, yet the note is brought up to date where it is (its
// row and salt kept, nothing created), as the document merged whole does; the line that
// tells the edit won is written once for the import, not once per chunk.
TEST_F(DataChunkedImportTest, ATombstoneAndALaterEditOfItsNoteUpdateTheNoteInPlace)
{
    // Kept by an edit after its deletion: an import that does not bring that deletion again
    // leaves it alone.
    auto kept = std::make_shared<Note>(QStringLiteral("Gardée"), QStringLiteral("relue"), false);
    kept->updatedAt = chunkedT0.addDays(-1);
    context().insert(kept);
    context().insert(std::make_shared<DeletionTombstone>(kept->id, QStringLiteral("note"), chunkedT0.addDays(-2)));
    ASSERT_TRUE(context().save().has_value());

    struct Way {
        const char* name;
        std::function<Expected<ImportSummary, Failure>(BackupPayload)> import;
    };
    const Way ways[] = {
        {"in memory", [this](BackupPayload p) { return DataBackup::apply(p, context()); }},
        {"in chunks",
         [this](BackupPayload p) { return test::await(DataBackup::applyInChunks(std::move(p), context(), {})); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const QString title = QStringLiteral("Courses %1").arg(QString::fromLatin1(way.name));
        auto note = std::make_shared<Note>(title, QStringLiteral("lait"), false);
        note->updatedAt = chunkedT0.addDays(-3);
        context().insert(note);
        ASSERT_TRUE(context().save().has_value());
        const QUuid salt = note->dedupSalt;
        const qint64 row = note->persistentModelID().rowID;

        BackupPayload p = largeDocument(QUuid::createUuid());
        NoteDTO edited = DataBackup::makeNoteDTO(*note);
        edited.content = QStringLiteral("lait, pain");
        edited.updatedAt = chunkedT0.addSecs(-60);
        p.notes = {edited};
        p.tombstones = std::vector<TombstoneDTO>{{note->id, QStringLiteral("note"), chunkedT0.addDays(-2)}};
        deleteDebugLog();
        const auto summary = way.import(std::move(p));
        ASSERT_TRUE(summary.has_value()) << summary.error().localizedDescription().toStdString();
        EXPECT_EQ(summary->notes, 0) << qPrintable(DataBackup::summaryText(*summary));

        auto reader = ModelContainer::openReader(m_container->configurations()).value();
        const auto stored = reader->mainContext().fetchByID<Note>(note->id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->content, QStringLiteral("lait, pain"));
        EXPECT_EQ(stored->dedupSalt, salt) << "deleted, then made again";
        EXPECT_EQ(stored->persistentModelID().rowID, row);
        debuglog_testing::flush();
        const QString log = readDebugLog();
        EXPECT_FALSE(log.contains(QStringLiteral("« Gardée »"))) << "a deletion held before is not weighed again";
        EXPECT_TRUE(reader->mainContext().fetchByID<Note>(kept->id));
        EXPECT_EQ(log.count(QStringLiteral("« %1 » conservée (édition postérieure à la suppression)").arg(title)), 1)
            << "once for the import, not once per chunk";
    }
}

// The widgets' totals follow an import of this computer's own, as they follow the dictations
// another computer's sync brings.
TEST_F(DataChunkedImportTest, TheTotalsFollowAnImportThatBringsDictations)
{
    auto local = std::make_shared<Transcription>(QStringLiteral("déjà là"), 1.0, QStringLiteral("Normal"),
                                                 QStringLiteral("groq"), QStringLiteral("w"), false);
    context().insert(local);
    ASSERT_TRUE(context().save().has_value());
    StatsSnapshot::refresh(context());
    ASSERT_EQ(StatsSnapshot::load().totalCount, 1);

    const auto summary = test::await(DataBackup::applyInChunks(largeDocument(QUuid::createUuid()), context(), {}));
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(test::spinUntil(
        [] { return StatsRefresher::shared().isIdle() && StatsSnapshot::load().totalCount == chunkedDictations + 1; },
        std::chrono::seconds(30)))
        << StatsSnapshot::load().totalCount;
}

} // namespace

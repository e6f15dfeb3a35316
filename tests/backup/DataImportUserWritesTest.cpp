// Keys typed into a note while the import of a file holds the store (or waits for another
// program that holds it), when the file deletes the note or brings another version of it: once
// the import is in, the note is the later of the typing and the file's change, whole, and the
// window's record is the one the store holds. A note the user deletes meanwhile is weighed
// against the version the file brings by the one deletion rule.
#include "DataImportFixture.h"
#include "model/SyncEditable.h"
#include "model/journal/UserWriteJournal.h"
#include "support/FirstRowHold.h"
#include "support/OtherProgramStoreLock.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

// Rounds of each case: a race lost once in a few runs shows in one of them.
constexpr int importRounds = 10;

struct ImportedChange {
    const char* name;
    bool deletes;
    qint64 datedSecs;  // from the typing; the note was last edited two minutes before it
    const char* ends;  // "title|content|starred" in the store
    const char* shown; // "title|content" in the window
};

QString importedNoteText(const Note& note)
{
    return note.title + u'|' + note.content + u'|' + (note.isFavorite ? u'1' : u'0');
}

} // namespace

class DataImportUserWrites : public test::DataImportTest {
protected:
    void SetUp() override
    {
        DataImportTest::SetUp();
        m_container->keepUserWrites();
    }

    bool settled()
    {
        return test::spinUntil([this] { return m_container->userWrites()->settled(); }, 10s);
    }

    // A note last edited two minutes before the typing, in the store.
    std::shared_ptr<Note> storedNote()
    {
        auto note = std::make_shared<Note>(QStringLiteral("Liste"), QStringLiteral("Liste"), false);
        note->updatedAt = test::importT0.addSecs(-120);
        context().insert(note);
        EXPECT_TRUE(context().save().has_value());
        EXPECT_TRUE(settled());
        return note;
    }

    // A file that deletes the note `id`, or brings another computer's version of it, dated
    // `datedSecs` from the typing: its path.
    QString fileChanging(const QUuid& id, bool deletes, qint64 datedSecs)
    {
        BackupPayload document;
        document.app = QStringLiteral("Tirn");
        document.exportedAt = test::importT0;
        const QDateTime dated = test::importT0.addSecs(datedSecs);
        if (deletes) {
            document.tombstones = std::vector<TombstoneDTO>{{id, QStringLiteral("note"), dated}};
        } else {
            NoteDTO version = test::noteEntry(id, QStringLiteral("Liste importée"), dated);
            version.content = QStringLiteral("importée");
            version.isFavorite = true;
            version.lastEditedDeviceID = QStringLiteral("AUTRE-ORDINATEUR");
            document.notes = {version};
        }
        const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("import-%1.json").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DataBackup::encode(document).value());
        return path;
    }

    // Keys typed into `note` and handed to the journal's file.
    void typeInto(const std::shared_ptr<Note>& note, const QString& content)
    {
        note->content = content;
        markEdited(*note);
        EXPECT_TRUE(context().saveTyped(note).has_value());
        EXPECT_TRUE(test::spinUntil([&] { return m_container->userWrites()->state().unsafe == 0; }, 10s));
    }

    // The import of `path`, its worker holding the store on its first row while `meanwhile`
    // runs (until what it saves is in the journal's file); whether it held and went in, and the
    // journal's writes after it.
    bool importWhileItHolds(const QString& path, const std::function<void()>& meanwhile)
    {
        test::FirstRowHold importHold;
        QCoro::Task<Expected<ImportSummary, Failure>> importing = DataBackup::importFile(path, context());
        const bool holding = importHold.held();
        if (holding)
            meanwhile();
        importHold.release();
        const auto imported = test::await(std::move(importing));
        EXPECT_TRUE(holding) << "the import holds the store";
        EXPECT_TRUE(imported.has_value());
        const bool written = settled();
        test::spinFor(50ms);
        return holding && imported.has_value() && written;
    }

    std::shared_ptr<Note> storedVersion(const QUuid& id)
    {
        auto reader = ModelContainer::openReader(m_container->configurations()).value();
        return reader->mainContext().fetchByID<Note>(id);
    }

    int m_files = 0;
};

TEST_F(DataImportUserWrites, KeysTypedDuringAnImportEndAsTheLaterChangeWhole)
{
    const ImportedChange changes[] = {
        {"a deletion older than the keys", true, -60, "Liste|Liste, tapée|0", "Liste|Liste, tapée"},
        {"a version older than the keys", false, -60, "Liste|Liste, tapée|0", "Liste|Liste, tapée"},
        {"a version newer than the keys", false, 60, "Liste importée|importée|1", "Liste importée|importée"},
    };
    for (int round = 0; round < importRounds; ++round) {
        for (const ImportedChange& change : changes) {
            SCOPED_TRACE(::testing::Message() << change.name << ", round " << round);
            auto note = storedNote();
            const QString path = fileChanging(note->id, change.deletes, change.datedSecs);

            ASSERT_TRUE(importWhileItHolds(path, [&] { typeInto(note, QStringLiteral("Liste, tapée")); }));

            auto stored = storedVersion(note->id);
            if (!stored) {
                ADD_FAILURE() << "the note is gone with the keys";
                continue;
            }
            EXPECT_EQ(importedNoteText(*stored), QString::fromUtf8(change.ends));
            EXPECT_FALSE(note->isDeleted());
            EXPECT_EQ(note->title + u'|' + note->content, QString::fromUtf8(change.shown));
            EXPECT_EQ(note->persistentModelID().rowID, stored->persistentModelID().rowID);
        }
    }
}

// Another program (the sqlite3 shell) holds the store's write lock when the import is asked:
// the import and the keys typed meanwhile both wait for it, whichever goes first once it goes.
TEST_F(DataImportUserWrites, KeysTypedWhileTheImportWaitsForAnotherProgramStayWithTheirNote)
{
    const QString storeFile = m_container->configuration(m_container->storeIndex(Note::recordType())).filePath;
    for (int round = 0; round < importRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        auto note = storedNote();
        const QString path = fileChanging(note->id, true, -60);
        test::OtherProgramStoreLock lock(storeFile);
        ASSERT_TRUE(lock.hold(std::chrono::milliseconds(800 + 100 * (round % 4)))) << qPrintable(lock.errors());
        QCoro::Task<Expected<ImportSummary, Failure>> importing = DataBackup::importFile(path, context());
        test::spinFor(std::chrono::milliseconds(50 * (round % 5)));
        typeInto(note, QStringLiteral("Liste, tapée pendant la prise"));
        EXPECT_TRUE(lock.holding()) << "typed while the other program holds the store";
        ASSERT_TRUE(lock.waitForRelease());
        const auto imported = test::await(std::move(importing));
        ASSERT_TRUE(imported.has_value());
        ASSERT_TRUE(settled());
        test::spinFor(50ms);

        auto stored = storedVersion(note->id);
        ASSERT_TRUE(stored) << "the note is gone with the keys";
        EXPECT_EQ(importedNoteText(*stored), QStringLiteral("Liste|Liste, tapée pendant la prise|0"));
        EXPECT_FALSE(note->isDeleted());
        EXPECT_EQ(note->persistentModelID().rowID, stored->persistentModelID().rowID);
    }
}

// The user deletes the note while the import holds the store; the file brings another
// computer's version of it edited after the deletion (which outlives it, whole) or before it
// (which the deletion removes), as when the store takes the deletion first.
TEST_F(DataImportUserWrites, ADeletionDuringAnImportIsWeighedAgainstTheVersionTheFileBrings)
{
    struct Case {
        const char* name;
        qint64 datedSecs; // the file's version, from the deletion
        const char* ends; // "title|content|starred", or "" when the note is gone
    };
    const Case cases[] = {
        {"a version edited after the deletion", 60, "Liste importée|importée|1"},
        {"a version edited before the deletion", -60, ""},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& one : cases) {
            SCOPED_TRACE(::testing::Message() << one.name << ", round " << round);
            auto note = storedNote();
            const QString path = fileChanging(note->id, false, one.datedSecs);
            ASSERT_TRUE(importWhileItHolds(path, [&] {
                DataBackup::recordDeletion(note->id, DataBackup::TombstoneKind::note, Clock::now(), context());
                context().remove(note);
                EXPECT_TRUE(context().save().has_value());
                EXPECT_TRUE(test::spinUntil([&] { return m_container->userWrites()->state().unsafe == 0; }, 10s));
            }));

            auto stored = storedVersion(note->id);
            EXPECT_EQ((stored ? importedNoteText(*stored) : QString()).toStdString(), std::string(one.ends));
            auto shown = context().fetchByID<Note>(note->id);
            EXPECT_EQ((shown ? importedNoteText(*shown) : QString()).toStdString(), std::string(one.ends))
                << "the window's context";
        }
    }
}

} // namespace tirn

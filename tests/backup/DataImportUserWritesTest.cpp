// Keys typed into a note while the import of a file holds the store, when the file deletes the
// note or brings another version of it: once the import is in, the note is the later of the
// typing and the file's change, whole, and the window's record is the one the store holds.
#include "DataImportFixture.h"
#include "model/SyncEditable.h"
#include "model/journal/UserWriteJournal.h"
#include "support/FirstRowHold.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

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

TEST_F(DataImportTest, KeysTypedDuringAnImportEndAsTheLaterChangeWhole)
{
    const ImportedChange changes[] = {
        {"a deletion older than the keys", true, -60, "Liste|Liste, tapée|0", "Liste|Liste, tapée"},
        {"a version older than the keys", false, -60, "Liste|Liste, tapée|0", "Liste|Liste, tapée"},
        {"a version newer than the keys", false, 60, "Liste importée|importée|1", "Liste importée|importée"},
    };
    m_container->keepUserWrites();
    const auto settled = [this] { return m_container->userWrites()->settled(); };
    int files = 0;
    for (const ImportedChange& change : changes) {
        SCOPED_TRACE(change.name);
        auto note = std::make_shared<Note>(QStringLiteral("Liste"), QStringLiteral("Liste"), false);
        note->updatedAt = importT0.addSecs(-120);
        context().insert(note);
        ASSERT_TRUE(context().save().has_value());
        ASSERT_TRUE(test::spinUntil(settled, 10s));

        BackupPayload document;
        document.app = QStringLiteral("Tirn");
        document.exportedAt = importT0;
        const QDateTime dated = importT0.addSecs(change.datedSecs);
        if (change.deletes) {
            document.tombstones = std::vector<TombstoneDTO>{{note->id, QStringLiteral("note"), dated}};
        } else {
            NoteDTO version = noteEntry(note->id, QStringLiteral("Liste importée"), dated);
            version.content = QStringLiteral("importée");
            version.isFavorite = true;
            version.lastEditedDeviceID = QStringLiteral("AUTRE-ORDINATEUR");
            document.notes = {version};
        }
        const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("import-%1.json").arg(++files));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DataBackup::encode(document).value());
        file.close();

        // The import's worker holds the store on its first row until the keys are in the
        // journal's file.
        test::FirstRowHold importHold;
        QCoro::Task<Expected<ImportSummary, Failure>> importing = DataBackup::importFile(path, context());
        const bool holding = importHold.held();
        if (holding) {
            note->content = QStringLiteral("Liste, tapée");
            markEdited(*note);
            EXPECT_TRUE(context().saveTyped(note).has_value());
            EXPECT_TRUE(test::spinUntil([&] { return m_container->userWrites()->state().unsafe == 0; }, 10s));
        }
        importHold.release();
        const auto imported = test::await(std::move(importing));
        ASSERT_TRUE(holding) << "the import holds the store";
        ASSERT_TRUE(imported.has_value());
        ASSERT_TRUE(test::spinUntil(settled, 10s));
        test::spinFor(50ms);

        auto reader = ModelContainer::openReader(m_container->configurations()).value();
        auto stored = reader->mainContext().fetchByID<Note>(note->id);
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

} // namespace tirn

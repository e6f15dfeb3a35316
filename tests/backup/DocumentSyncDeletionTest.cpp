// Deletions on the older store, carried by the document sync between three computers, each a
// process with its own data folders over one sync folder: an edit made after a deletion that was
// dated 2099 outlives it on every computer, whatever is imported afterwards.
#include "DocumentSyncFixture.h"
#include "model/DeletionTombstone.h"

using namespace tirn;
using namespace tirn::test;

namespace {

const QString deletionNoteContent = QStringLiteral("lait");
const QString deletionEditedContent = QStringLiteral("corrigée sur C");

// Imports a document file into the computer's store, as the settings do.
void importDocumentFile(SyncComputer& computer, const QString& path)
{
    const auto imported = await(DataBackup::importFile(path, computer.context()));
    ASSERT_TRUE(imported.has_value()) << imported.error().localizedDescription().toStdString();
}

QString writeDocumentFile(const QString& name, const BackupPayload& document)
{
    const QString path = QDir(TestEnvironment::root()).filePath(name);
    putSyncFile(path, DataBackup::encode(document).value());
    return path;
}

// The note outlived its deletion with the edit made on C, and its one tombstone is dated before
// that edit.
void expectEditKept(SyncComputer& computer, const QUuid& id)
{
    auto note = computer.context().fetchByID<Note>(id);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->content, deletionEditedContent);
    FetchDescriptor<DeletionTombstone> named;
    named.where = {ColumnMatch::equal(QStringLiteral("recordID"), id)};
    const auto tombstones = computer.context().fetchOrNone<DeletionTombstone>(named);
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_LT(tombstones.front()->deletedAt, note->updatedAt);
}

// Another computer's step, told by TIRN_MIRROR_CHILD, with the note's id and a file in
// TIRN_MIRROR_TITLE ("id|path"): "pass"; "edit" the note without a pass (its sync folder is out
// of reach); "import" the file, then a pass; "check" that the edit is kept.
TEST(DocumentSyncDeletion, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the document sync's deletion test";
    const QStringList told = becomeDocumentSyncChild();
    const QUuid id(told.value(0));
    SyncComputer computer;
    if (role == "edit") {
        editSyncedNote(computer.context(), id, deletionEditedContent);
        return;
    }
    if (role == "check") {
        expectEditKept(computer, id);
        return;
    }
    if (role == "import")
        importDocumentFile(computer, told.value(1));
    computer.syncNow();
}

TEST(DocumentSyncDeletion, AnEditAfterAFarFutureDeletionOutlivesItOnEveryComputerWhateverIsImportedLater)
{
    const QString syncRoot = chooseDocumentSyncFolder();
    const QString rootB = QDir(TestEnvironment::root()).filePath(QStringLiteral("computer-b"));
    const QString rootC = QDir(TestEnvironment::root()).filePath(QStringLiteral("computer-c"));
    SyncComputer a;
    auto note = std::make_shared<Note>(QStringLiteral("liste"), deletionNoteContent, false);
    a.context().insert(note);
    ASSERT_TRUE(a.context().save().has_value());
    const QUuid id = note->id;
    note.reset();
    const auto step = [&](const QString& root, const QString& role, const QString& file = {}) {
        return runChild(QStringLiteral("DocumentSyncDeletion.Child"), role, root, syncRoot,
                        id.toString(QUuid::WithoutBraces) + QLatin1Char('|') + file);
    };
    a.syncNow();
    ASSERT_EQ(step(rootB, QStringLiteral("pass")), 0);
    ASSERT_EQ(step(rootC, QStringLiteral("pass")), 0);

    // A takes in a deletion dated 2099; B follows. C's folder is out of reach meanwhile, and C's
    // user edits the note.
    BackupPayload deletion;
    deletion.app = QStringLiteral("Tirn");
    deletion.exportedAt = Clock::now();
    deletion.tombstones =
        std::vector<TombstoneDTO>{{id, QStringLiteral("note"), QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC)}};
    importDocumentFile(a, writeDocumentFile(QStringLiteral("deletion.json"), deletion));
    EXPECT_FALSE(a.context().fetchByID<Note>(id));
    a.syncNow();
    ASSERT_EQ(step(rootB, QStringLiteral("pass")), 0);
    ASSERT_EQ(step(rootC, QStringLiteral("edit")), 0);

    // C is back: its edit reaches A and B.
    ASSERT_EQ(step(rootC, QStringLiteral("pass")), 0);
    a.syncNow();
    ASSERT_EQ(step(rootB, QStringLiteral("pass")), 0);

    // Every computer imports a file of other notes and deletions, and syncs.
    BackupPayload unrelated;
    unrelated.app = QStringLiteral("Tirn");
    unrelated.exportedAt = Clock::now();
    NoteDTO other;
    other.id = QUuid::createUuid();
    other.title = QStringLiteral("autre");
    other.content = QStringLiteral("x");
    other.createdAt = Clock::now();
    other.updatedAt = Clock::now();
    unrelated.notes = {other};
    unrelated.tombstones = std::vector<TombstoneDTO>{{QUuid::createUuid(), QStringLiteral("note"), Clock::now()}};
    const QString unrelatedFile = writeDocumentFile(QStringLiteral("unrelated.json"), unrelated);
    importDocumentFile(a, unrelatedFile);
    a.syncNow();
    ASSERT_EQ(step(rootB, QStringLiteral("import"), unrelatedFile), 0);
    ASSERT_EQ(step(rootC, QStringLiteral("import"), unrelatedFile), 0);
    a.syncNow();
    ASSERT_EQ(step(rootB, QStringLiteral("pass")), 0);

    expectEditKept(a, id);
    EXPECT_EQ(step(rootB, QStringLiteral("check")), 0);
    EXPECT_EQ(step(rootC, QStringLiteral("check")), 0);
}

} // namespace

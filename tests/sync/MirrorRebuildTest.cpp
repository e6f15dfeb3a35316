// A computer whose store file is lost rebuilds it from the sync folder, its own batches included;
// one whose store file an earlier version of the program mirrored goes on from it.
#include "SyncFixture.h"
#include "base/Clock.h"
#include "model/DeletionTombstone.h"

#include <QFile>

#include <map>

using namespace tirn;
using namespace tirn::test;

namespace {

// What a store holds that the user sees: each note's title and text, and the deletions.
struct Holding {
    std::map<QString, QString> notes; // id → title and text
    std::map<QString, QDateTime> tombstones;
    bool operator==(const Holding&) const = default;
};

Holding holdingOf(ModelContext& context)
{
    Holding h;
    for (const auto& note : context.fetchOrNone<Note>())
        h.notes[idText(note->id)] = note->title + QStringLiteral(" | ") + note->content;
    for (const auto& t : context.fetchOrNone<DeletionTombstone>())
        h.tombstones[idText(t->recordID)] = t->deletedAt;
    return h;
}

void removeStoreFile(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QDir(ModelContainer::externalDataDir(path)).removeRecursively();
}

TEST(MirrorRebuild, AComputerWhoseStoreFileWasLostEndsLikeTheOtherItsOwnEditsIncluded)
{
    chooseSyncFolder();
    auto a = std::make_unique<MirroredDevice>(QStringLiteral("a"));
    MirroredDevice b(QStringLiteral("b"));

    // B writes a note; A edits it later, writes two of its own and deletes one of them.
    auto fromB = saveNote(b.context(), QStringLiteral("de B"));
    b.sync();
    a->sync();
    auto onA = a->context().fetchByID<Note>(fromB->id);
    ASSERT_TRUE(onA);
    onA->title = QStringLiteral("de B, revue sur A");
    ASSERT_TRUE(a->context().save().has_value());
    saveNote(a->context(), QStringLiteral("de A"));
    auto gone = saveNote(a->context(), QStringLiteral("effacée sur A"));
    a->sync();
    DeletionTombstone::record(gone->id, DeletionTombstone::Kind::note, Clock::now(), a->context());
    a->context().remove(gone);
    ASSERT_TRUE(a->context().save().has_value());
    a->sync();
    b.sync();
    const Holding expected = holdingOf(b.context());
    ASSERT_EQ(expected.notes.size(), 2u);
    ASSERT_EQ(expected.tombstones.size(), 1u);
    ASSERT_EQ(holdingOf(a->context()), expected);

    // A's store file is lost; A starts again on a new one, under the same identity.
    const QString device = a->id;
    const QString path = a->storePath;
    const QStringList batches = QDir(a->folder()).entryList(QDir::Files);
    a.reset();
    removeStoreFile(path);
    ASSERT_FALSE(QFile::exists(path));
    MirroredDevice rebuilt(QStringLiteral("a"), true, device);
    rebuilt.sync();
    EXPECT_EQ(holdingOf(rebuilt.context()), expected);

    // Its next edit is numbered after the batches already there, and reaches B.
    auto next = saveNote(rebuilt.context(), QStringLiteral("après la reconstruction"));
    rebuilt.sync();
    EXPECT_EQ(QDir(rebuilt.folder()).entryList(QDir::Files).size(), batches.size() + 1);
    b.sync();
    EXPECT_TRUE(b.context().fetchByID<Note>(next->id));
    EXPECT_EQ(holdingOf(rebuilt.context()), holdingOf(b.context()));
}

// The records' table an earlier version made has no offset column: the store gains it, keeps the
// names and stamps it held, and its notes go on travelling.
TEST(MirrorRebuild, AStoreFileAnEarlierVersionMirroredGainsTheOffsetAndGoesOnTravelling)
{
    chooseSyncFolder();
    auto a = std::make_unique<MirroredDevice>(QStringLiteral("a"));
    MirroredDevice b(QStringLiteral("b"));
    auto note = saveNote(a->context(), QStringLiteral("avant la mise à jour"));
    a->sync();
    b.sync();
    ASSERT_TRUE(b.context().fetchByID<Note>(note->id));
    const QString device = a->id;
    const QString path = a->storePath;
    const QString noteState = QStringLiteral("SELECT count(*) FROM _MirrorRecord WHERE recordType = 'Note'");
    ASSERT_EQ(a->count(noteState), 1);
    a.reset();
    {
        auto db = SqliteDatabase::open(path);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE((*db)->exec(QStringLiteral("ALTER TABLE _MirrorRecord DROP COLUMN clockOffset")).has_value());
    }

    MirroredDevice again(QStringLiteral("a"), true, device);
    EXPECT_EQ(again.count(
                  QStringLiteral("SELECT count(*) FROM pragma_table_info('_MirrorRecord') WHERE name = 'clockOffset'")),
              1);
    EXPECT_EQ(again.count(noteState), 1);
    auto onA = again.context().fetchByID<Note>(note->id);
    ASSERT_TRUE(onA);
    onA->content = QStringLiteral("revue après la mise à jour");
    ASSERT_TRUE(again.context().save().has_value());
    again.sync();
    b.sync();
    const auto onB = b.context().fetchByID<Note>(note->id);
    ASSERT_TRUE(onB);
    EXPECT_EQ(onB->content, QStringLiteral("revue après la mise à jour"));
    EXPECT_EQ(again.count(noteState), 1);
}

} // namespace

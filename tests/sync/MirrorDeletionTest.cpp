// Deletions on the mirrored store, weighed by one rule whichever road brings them: an import of a
// file on one computer, the mirror on the others. An edit made after a deletion outlives it on
// every computer, whatever is imported afterwards; a tombstone that reaches a computer holding a
// record its own computer never saw deletes it there; one an earlier version sent dated in the
// far future counts from its save.
#include "SyncFixture.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "model/DeletionTombstone.h"
#include "model/RecordType.h"
#include "platform/null/NullWidgetCenter.h"
#include "sync/MirrorBatch.h"

#include <QFile>

using namespace tirn;
using namespace tirn::test;

namespace {

class MirrorDeletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        chooseSyncFolder();
        Clock::setOverride([this] { return m_now; });
    }
    void TearDown() override { Clock::clearOverride(); }

    void at(qint64 secondsAfterStart) { m_now = m_start.addSecs(secondsAfterStart); }
    QDateTime atTime(qint64 secondsAfterStart) const { return m_start.addSecs(secondsAfterStart); }

    static void syncAll(const std::vector<MirroredDevice*>& devices)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (MirroredDevice* device : devices)
                device->sync();
    }
    // Imports, as the settings do, a file of these tombstones and notes.
    void importFile(MirroredDevice& device, const std::vector<TombstoneDTO>& tombstones,
                    const std::vector<NoteDTO>& notes = {})
    {
        BackupPayload document;
        document.app = QStringLiteral("Tirn");
        document.exportedAt = Clock::now();
        document.tombstones = tombstones;
        document.notes = notes;
        const QString path = QDir(TestEnvironment::root()).filePath(QStringLiteral("import-%1.json").arg(++m_files));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DataBackup::encode(document).value());
        file.close();
        const auto imported = await(DataBackup::importFile(path, device.context()));
        ASSERT_TRUE(imported.has_value()) << imported.error().localizedDescription().toStdString();
    }
    // The record's one tombstone on the device, or none.
    static std::shared_ptr<DeletionTombstone> tombstoneOf(MirroredDevice& device, const QUuid& recordID)
    {
        FetchDescriptor<DeletionTombstone> named;
        named.where = {ColumnMatch::equal(QStringLiteral("recordID"), recordID)};
        auto rows = device.context().fetchOrNone<DeletionTombstone>(named);
        return rows.size() == 1 ? rows.front() : nullptr;
    }
    static QDateTime deletedAt(MirroredDevice& device, const QUuid& recordID)
    {
        const auto tombstone = tombstoneOf(device, recordID);
        return tombstone ? tombstone->deletedAt : QDateTime();
    }
    static std::optional<QDateTime> writtenAt(MirroredDevice& device, const QUuid& recordID)
    {
        const auto tombstone = tombstoneOf(device, recordID);
        return tombstone ? tombstone->writtenAt : std::nullopt;
    }

    QDateTime m_start = QDateTime::currentDateTimeUtc();
    QDateTime m_now = m_start;
    int m_files = 0;
};

// A imports a deletion dated 2099; C, apart, edits the note afterwards; once C is back, the
// mirror brings the edit to all three, and imports made on each computer afterwards (of other
// notes and other deletions) leave it there.
TEST_F(MirrorDeletion, AnEditAfterAFarFutureDeletionOutlivesItOnEveryComputerWhateverIsImportedLater)
{
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    const std::vector<MirroredDevice*> all = {&a, &b, &c};
    const QUuid id = saveNote(a.context(), QStringLiteral("liste"))->id;
    syncAll(all);
    for (MirroredDevice* device : all)
        ASSERT_TRUE(device->context().fetchByID<Note>(id)) << qPrintable(device->id);
    goOffline(c);

    at(60);
    const QDateTime in2099(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    importFile(a, {{id, QStringLiteral("note"), in2099}});
    a.sync();
    b.sync();
    EXPECT_FALSE(a.context().fetchByID<Note>(id));
    EXPECT_FALSE(b.context().fetchByID<Note>(id));
    EXPECT_EQ(deletedAt(a, id), atTime(60)) << "counted from when it was taken in";

    at(120);
    editNote(c, id, QStringLiteral("corrigée sur C"));
    at(180);
    deleteDebugLog();
    comeBack(c);
    syncAll(all);
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("APP delete-vs-édition : « liste » conservée (édition postérieure à la suppression)")));

    at(240);
    for (MirroredDevice* device : all) {
        NoteDTO other;
        other.id = QUuid::createUuid();
        other.title = QStringLiteral("autre de ") + device->id;
        other.content = QStringLiteral("x");
        other.createdAt = Clock::now();
        other.updatedAt = Clock::now();
        importFile(*device, {{QUuid::createUuid(), QStringLiteral("note"), Clock::now()}}, {other});
    }
    syncAll(all);
    for (MirroredDevice* device : all) {
        SCOPED_TRACE(device->id.toStdString());
        auto note = device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->content, QStringLiteral("corrigée sur C"));
        EXPECT_EQ(deletedAt(*device, id), atTime(60)) << "the same date on every computer";
        EXPECT_EQ(writtenAt(*device, id), std::optional<QDateTime>(in2099)) << "and the date as written";
        EXPECT_EQ(device->count(QStringLiteral("SELECT count(*) FROM Note")), 4);
    }
}

// A imports the deletions of two notes that only B holds, one edited before the deletion and one
// after. On B, once the tombstones come, the first goes and the second stays; A never takes the
// version of the first B had sent, and a third computer that joins afterwards never shows it.
TEST_F(MirrorDeletion, ATombstoneTheMirrorBringsDeletesTheRecordsItCoversWhereverTheyAre)
{
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    syncAll({&a, &b});
    goOffline(a);
    const QUuid older = saveNote(b.context(), QStringLiteral("ancienne"))->id;
    b.sync();
    at(60);
    importFile(a, {{older, QStringLiteral("note"), Clock::now()}});
    at(120);
    const QUuid later = saveNote(b.context(), QStringLiteral("récente"))->id;
    b.sync();
    importFile(a, {{later, QStringLiteral("note"), atTime(60)}});

    at(180);
    deleteDebugLog();
    comeBack(a);
    syncAll({&a, &b});
    MirroredDevice c(QStringLiteral("c"));
    syncAll({&a, &b, &c});
    for (MirroredDevice* device : {&a, &b, &c}) {
        SCOPED_TRACE(device->id.toStdString());
        EXPECT_FALSE(device->context().fetchByID<Note>(older));
        EXPECT_TRUE(device->context().fetchByID<Note>(later));
        EXPECT_EQ(deletedAt(*device, older), atTime(60));
    }
    debuglog_testing::flush();
    const QString log = readDebugLog();
    EXPECT_TRUE(log.contains(QStringLiteral("« récente » conservée (édition postérieure à la suppression)")));
    EXPECT_FALSE(log.contains(QStringLiteral("« ancienne » conservée")));
}

// An earlier version of the program kept a deletion dated 2099 as written, and its computer's
// mirror sent that tombstone, saved a minute in. Here it counts from that save: the note edited
// after it stays, the one edited before goes.
TEST_F(MirrorDeletion, AFarFutureTombstoneAnEarlierVersionSentCountsFromItsSave)
{
    MirroredDevice b(QStringLiteral("b"));
    const QUuid before = saveNote(b.context(), QStringLiteral("avant"))->id;
    at(120);
    const QUuid after = saveNote(b.context(), QStringLiteral("après"))->id;
    b.sync();

    const QString earlier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    MirrorBatch batch;
    batch.device = earlier;
    batch.sequence = 1;
    const RecordType& type = DeletionTombstone::recordType();
    for (const QUuid& id : {before, after}) {
        DeletionTombstone tombstone(id, QStringLiteral("note"), QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC));
        batch.changes.push_back({type.name(),
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                 QStringLiteral("%1.000000.%2").arg(atTime(60).toMSecsSinceEpoch()).arg(earlier),
                                 false,
                                 MirrorBatch::travelling(type, type.encode(tombstone)),
                                 {}});
    }
    const QString path = QDir(SyncFolder::standard().mirrorDir()).filePath(earlier + QStringLiteral("/1.json"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_GT(file.write(batch.toJson()), 0);
    file.close();

    at(180);
    b.sync();
    EXPECT_FALSE(b.context().fetchByID<Note>(before));
    EXPECT_TRUE(b.context().fetchByID<Note>(after));
}

} // namespace

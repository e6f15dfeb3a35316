// Four computers on the synced store, one whose clock runs two days ahead, one two days behind,
// one an hour ahead (a time zone set wrong) and one right, once each has learnt how far its clock
// runs: each deletes notes in turn, and the others, apart, edit them 30 s and 4 min later in real
// time, by typing and by importing a file, and one of them imports the deleter's export over an
// edit of its own. After two passes every store is the same and every such edit is kept, on the
// mirror's road and on the import's alike.
#include "SkewedComputers.h"
#include "sync/HybridClock.h"
#include "sync/MirrorBatch.h"
#include "sync/MirrorTables.h"

#include <QFileInfo>

#include <limits>

using namespace tirn;
using namespace tirn::test;

namespace {

class MirrorClockRoads : public SkewedComputers {};

TEST_F(MirrorClockRoads, EditsMadeAfterADeletionInRealTimeOutliveItOnEveryRoad)
{
    const std::vector<Computer*> all = joinTheFour();
    Computer& right = *all[0];

    // The notes each round deletes: five for each other computer (typed and imported, 30 s and
    // 4 min after the deletion, and typed 30 s after it before the deleter's export comes in).
    const qint64 delays[] = {30, 240};
    std::map<std::pair<int, int>, std::vector<QUuid>> notes; // by deleter, editor
    qint64 second = 0;
    for (size_t d = 0; d < all.size(); ++d) {
        for (size_t e = 0; e < all.size(); ++e) {
            if (e == d)
                continue;
            for (int k = 0; k < 5; ++k)
                notes[{int(d), int(e)}].push_back(
                    create(right, second += 1, QStringLiteral("note %1 %2 %3").arg(d).arg(e).arg(k)));
        }
    }
    meet(all, 3, second);

    std::vector<std::pair<QUuid, QString>> kept;
    std::vector<qint64> deletions;
    second = 1000;
    for (size_t d = 0; d < all.size(); ++d) {
        // The computers are together a while before each round.
        meet(all, 1, second);
        const qint64 deletion = second += 10;
        deletions.push_back(deletion);
        for (const auto& [who, ids] : notes) {
            if (who.first == int(d)) {
                for (const QUuid& id : ids)
                    remove(*all[d], deletion, id);
            }
        }
        syncOn(*all[d], deletion + 1);
        // The deleter's export, which carries the deletions.
        BackupPayload exported;
        exported.app = QStringLiteral("Tirn");
        exported.exportedAt = realTime(deletion + 2);
        exported.tombstones = std::vector<TombstoneDTO>{};
        for (const auto& [who, ids] : notes) {
            if (who.first == int(d)) {
                for (const QUuid& id : ids)
                    exported.tombstones->push_back({id, QStringLiteral("note"), *tombstoneOf(*all[d]->device, id)});
            }
        }
        for (qint64 delay : delays) {
            for (size_t e = 0; e < all.size(); ++e) {
                if (e == d)
                    continue;
                const std::vector<QUuid>& ids = notes[{int(d), int(e)}];
                const int k = delay == delays[0] ? 0 : 2;
                const QString typed = QStringLiteral("tapée sur %1, %2 s après").arg(e).arg(delay);
                const QString imported = QStringLiteral("importée sur %1, %2 s après").arg(e).arg(delay);
                edit(*all[e], deletion + delay, ids[size_t(k)], typed);
                import(*all[e], deletion + delay, ids[size_t(k) + 1], imported, deletion + delay);
                kept.push_back({ids[size_t(k)], typed});
                kept.push_back({ids[size_t(k) + 1], imported});
                // And 30 s after it, an edit of its own that the deleter's export comes over later.
                if (delay == delays[0]) {
                    const QString before = QStringLiteral("tapée sur %1 avant l'import de la suppression").arg(e);
                    edit(*all[e], deletion + delay, ids[4], before);
                    kept.push_back({ids[4], before});
                } else {
                    importDocument(*all[e], deletion + delay + 10, exported);
                }
            }
        }
        second = deletion + 300;
        for (int pass = 0; pass < 2; ++pass) {
            for (Computer* c : all)
                syncOn(*c, second += 10);
        }
        second += 1000;
    }

    for (Computer* c : all) {
        const auto held = notesOf(*c->device);
        const QString who = c->device->storePath;
        for (const auto& [id, content] : kept) {
            const auto found = held.find(idText(id));
            if (found == held.end())
                ADD_FAILURE() << qPrintable(who) << " lost « " << qPrintable(content) << " »";
            else
                EXPECT_EQ(found->second, content) << qPrintable(who);
        }
        EXPECT_EQ(wholeOf(*c->device), wholeOf(*right.device)) << qPrintable(who);
    }
    // Each deletion counts from about when it was made, on every computer.
    for (size_t d = 0; d < all.size(); ++d) {
        const QUuid& id = notes[{int(d), d == 0 ? 1 : 0}].front();
        for (Computer* c : all) {
            const auto counted = deletedAtOf(*c->device, id);
            ASSERT_TRUE(counted) << qPrintable(c->device->storePath);
            EXPECT_NEAR(*counted, double(deletions[d]), 20.0)
                << "deleted on " << d << ", counted on " << qPrintable(c->device->storePath);
        }
    }
}

} // namespace

namespace {

// How far a computer's mirror clock moves its time, as its store keeps it.
qint64 mirrorOffsetOf(const MirroredDevice& device)
{
    auto db = SqliteDatabase::open(device.storePath);
    EXPECT_TRUE(db.has_value());
    if (!db)
        return 0;
    auto learnt = MirrorTables::value(**db, MirrorTables::clockLearntKey);
    HybridClock clock(device.id);
    if (learnt && *learnt)
        clock.restoreLearnt(**learnt);
    return clock.offsetMs();
}

// Five batches planted in the sync folder under computers of their own, whose headers report an
// offset of 9e15 and that every computer's time ran 9e15 ahead of theirs, and five whose offset is
// the lowest integer: every computer takes their notes, no computer's clock moves, and every
// store ends the same.
TEST_F(MirrorClockRoads, PlantedHeadersMoveNoClockAndSplitNoComputers)
{
    const std::vector<Computer*> all = joinTheFour();
    Computer& right = *all[0];
    qint64 second = 0;
    meet(all, 3, second);
    std::vector<qint64> learnt;
    for (Computer* c : all)
        learnt.push_back(mirrorOffsetOf(*c->device));

    const qint64 offsets[] = {9000000000000000, std::numeric_limits<qint64>::min()};
    for (int n = 0; n < 10; ++n) {
        MirrorBatch batch;
        batch.device = QStringLiteral("EEEEEEEE-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
        batch.sequence = 1;
        batch.clockOffsetMs = offsets[n % 2];
        for (Computer* c : all)
            batch.clockAhead.insert(c->device->id, 9000000000000000);
        Note note(QStringLiteral("plantée %1").arg(n), QStringLiteral("d'un lot posé là"), false);
        note.createdAt = note.updatedAt = realTime(second);
        batch.changes.push_back({QStringLiteral("Note"),
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                 HybridClock(batch.device).stampSave(realTime(second).toMSecsSinceEpoch(), QString()),
                                 false,
                                 MirrorBatch::travelling(Note::recordType(), Note::recordType().encode(note)),
                                 {}});
        const QString path = QDir(SyncFolder::standard().mirrorDir())
                                 .filePath(batch.device + QLatin1Char('/') + MirrorBatch::fileName(1));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(batch.toJson());
    }
    for (int pass = 0; pass < 5; ++pass) {
        for (Computer* c : all)
            syncOn(*c, second += 10);
    }
    for (size_t c = 0; c < all.size(); ++c) {
        const MirroredDevice& device = *all[c]->device;
        EXPECT_EQ(device.count(QStringLiteral("SELECT count(*) FROM Note WHERE title LIKE 'plantée %'")), 10);
        EXPECT_NEAR(double(mirrorOffsetOf(device)), double(learnt[c]), 60000.0) << qPrintable(device.storePath);
        EXPECT_EQ(wholeOf(device), wholeOf(*right.device)) << qPrintable(device.storePath);
    }
}

} // namespace

// Four computers on the synced store, one whose clock runs two days ahead, one two days behind,
// one an hour ahead (a time zone set wrong) and one right, once each has learnt how far its clock
// runs: each deletes notes in turn, and the others, apart, edit them 30 s and 4 min later in real
// time, by typing and by importing a file, and one of them imports the deleter's export over an
// edit of its own. After two passes every store is the same and every such edit is kept, on the
// mirror's road and on the import's alike.
#include "SkewedComputers.h"

using namespace tirn;
using namespace tirn::test;

namespace {

constexpr qint64 day = 24 * 60 * 60;

class MirrorClockRoads : public SkewedComputers {};

TEST_F(MirrorClockRoads, EditsMadeAfterADeletionInRealTimeOutliveItOnEveryRoad)
{
    Computer& right = join(QStringLiteral("right"), 0);
    Computer& ahead = join(QStringLiteral("ahead"), 2 * day);
    Computer& behind = join(QStringLiteral("behind"), -2 * day);
    Computer& hour = join(QStringLiteral("hour"), 3600);
    const std::vector<Computer*> all = {&right, &ahead, &behind, &hour};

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
    // Every computer saves a few times, and the others read each save within seconds, as the
    // folder's watch has them do: each has read the others' batches, and they its own.
    int passing = 0;
    const auto meet = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (Computer* c : all) {
                create(*c, second += 5, QStringLiteral("de passage %1").arg(passing++));
                syncOn(*c, second += 1);
                for (Computer* other : all) {
                    if (other != c)
                        syncOn(*other, second += 1);
                }
            }
        }
    };
    meet(3);

    std::vector<std::pair<QUuid, QString>> kept;
    std::vector<qint64> deletions;
    second = 1000;
    for (size_t d = 0; d < all.size(); ++d) {
        // The computers are together a while before each round.
        meet(1);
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

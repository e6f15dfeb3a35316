// Four computers on one sync folder, one whose clock runs two days ahead and one whose clock runs
// two days behind, each deleting and editing notes while the others' folders are apart: after two
// passes every store holds the same notes, and every edit made after a deletion or after another
// edit (in real time) is the one kept, the ones saved under the clock behind included.
#include "SkewedComputers.h"
#include "sync/HybridClock.h"

using namespace tirn;
using namespace tirn::test;

namespace {

constexpr qint64 twoDays = 2 * 24 * 60 * 60;

class MirrorClockSkew : public SkewedComputers {};

TEST_F(MirrorClockSkew, FourComputersOneAheadOneBehindEndEqualWithEveryLaterEditKept)
{
    Computer& a = join(QStringLiteral("a"), 0);
    Computer& b = join(QStringLiteral("b"), 0);
    Computer& ahead = join(QStringLiteral("ahead"), twoDays);
    Computer& behind = join(QStringLiteral("behind"), -twoDays);
    const std::vector<Computer*> all = {&a, &b, &ahead, &behind};

    // Every computer saves and syncs twice: each has read the others' batches, and they its own.
    const QUuid x = create(a, 1, QStringLiteral("X"));
    const QUuid y = create(b, 2, QStringLiteral("Y"));
    const QUuid u = create(b, 3, QStringLiteral("U"));
    const QUuid z = create(behind, 4, QStringLiteral("Z"));
    const QUuid v = create(a, 5, QStringLiteral("V"));
    const QUuid w = create(ahead, 6, QStringLiteral("W"));
    const QUuid t = create(a, 7, QStringLiteral("T"));
    const QUuid s = create(b, 8, QStringLiteral("S"));
    const QUuid r = create(a, 9, QStringLiteral("R"));
    qint64 second = 10;
    for (int round = 0; round < 3; ++round) {
        for (Computer* c : all) {
            if (round < 2)
                create(*c, second, QStringLiteral("de passage %1").arg(round));
            syncOn(*c, second += 5);
        }
    }
    for (Computer* c : all)
        ASSERT_EQ(notesOf(*c->device).size(), 17u) << qPrintable(c->device->id);

    // The computer ahead deletes X; A, apart, edits it afterwards.
    remove(ahead, 100, x);
    syncOn(ahead, 101);
    syncOn(b, 150);
    syncOn(behind, 151);
    edit(a, 200, x, QStringLiteral("X corrigée sur A après sa suppression"));
    // B edits Y, then the computer behind, which has not seen that edit, edits it too.
    edit(b, 300, y, QStringLiteral("Y par B"));
    syncOn(b, 301);
    syncOn(a, 350);
    edit(behind, 400, y, QStringLiteral("Y par le retardé, après B"));
    // The computer behind deletes Z; B, apart, edits it afterwards.
    remove(behind, 500, z);
    syncOn(behind, 501);
    edit(b, 600, z, QStringLiteral("Z par B après sa suppression"));
    syncOn(b, 601);
    // A deletes V; the computer ahead, apart, edits it afterwards, and U too; B, apart, edits U
    // after it, and deletes W.
    remove(a, 700, v);
    syncOn(a, 701);
    edit(ahead, 800, v, QStringLiteral("V par l'avancé après sa suppression"));
    edit(ahead, 801, u, QStringLiteral("U par l'avancé"));
    syncOn(ahead, 802);
    remove(b, 900, w);
    edit(b, 1100, u, QStringLiteral("U par B, après l'avancé"));
    syncOn(b, 1101);
    // A deletes T and B deletes S; the computer behind, apart, edits both afterwards, and takes
    // in A's deletion while its edit of T waits to be sent. A holds the edit of S before B's
    // deletion reaches it, and B meets the edit before its deletion has gone out. (The clock
    // behind learnt the others' time from saves read up to twenty seconds late: so much short.)
    remove(a, 1110, t);
    syncOn(a, 1111);
    remove(b, 1115, s);
    // The computer ahead deletes R; B, apart, edits it afterwards, and the edit reaches the
    // computer ahead before its deletion has gone out.
    remove(ahead, 1116, r);
    edit(b, 1176, r, QStringLiteral("R par B après sa suppression sur l'avancé"));
    edit(behind, 1170, t, QStringLiteral("T par le retardé après sa suppression"));
    edit(behind, 1171, s, QStringLiteral("S par le retardé après sa suppression"));
    syncOn(behind, 1175);
    syncOn(a, 1180);
    syncOn(b, 1185);

    second = 1200;
    for (int pass = 0; pass < 2; ++pass)
        for (Computer* c : all)
            syncOn(*c, second += 10);

    const std::pair<QUuid, QString> kept[] = {
        {x, QStringLiteral("X corrigée sur A après sa suppression")},
        {y, QStringLiteral("Y par le retardé, après B")},
        {z, QStringLiteral("Z par B après sa suppression")},
        {v, QStringLiteral("V par l'avancé après sa suppression")},
        {u, QStringLiteral("U par B, après l'avancé")},
        {t, QStringLiteral("T par le retardé après sa suppression")},
        {s, QStringLiteral("S par le retardé après sa suppression")},
        {r, QStringLiteral("R par B après sa suppression sur l'avancé")},
    };
    for (Computer* c : all) {
        const auto notes = notesOf(*c->device);
        const QString who = c->device->id;
        for (const auto& [id, content] : kept) {
            const auto found = notes.find(idText(id));
            if (found == notes.end())
                ADD_FAILURE() << qPrintable(who) << " lost " << qPrintable(content);
            else
                EXPECT_EQ(found->second, content) << qPrintable(who);
        }
        EXPECT_EQ(notes.count(idText(w)), 0u) << qPrintable(who);
        EXPECT_EQ(notes.size(), 16u) << qPrintable(who);
        EXPECT_EQ(wholeOf(*c->device), wholeOf(*a.device)) << qPrintable(who);
    }
}

// How far the clock moves this computer's time, from what it read of the others.
TEST(HybridClockOffset, MovesOnlyToWhatMostComputersSayAndOnlyOnWhatADelayCannotFake)
{
    const qint64 wall = 1800000000000;
    const qint64 day = 24LL * 60 * 60 * 1000;
    const qint64 hour = 60LL * 60 * 1000;
    const QString self = QStringLiteral("00000000-0000-0000-0000-00000000000A");
    const auto device = [](int n) {
        return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
    };
    const auto stamp = [](qint64 ms, int counter, const QString& of) {
        return QStringLiteral("%1.%2.%3")
            .arg(ms, 13, 10, QLatin1Char('0'))
            .arg(counter, 6, 10, QLatin1Char('0'))
            .arg(of);
    };
    const struct {
        const char* what;
        std::vector<qint64> othersAt; // each other computer's save, against this computer's time
        std::vector<qint64> reports;  // each other computer's word of how far ahead this one is
        int counter;
        qint64 offset;
    } cases[] = {
        {"one other ahead: this one keeps its time", {2 * day}, {}, 0, 0},
        {"one other behind, which says so: both come to the earlier time", {-2 * day}, {2 * day}, 0, -2 * day},
        {"three others ahead: this one is behind", {2 * day, 2 * day, 2 * day}, {}, 0, 2 * day},
        {"one of three ahead: a wrong clock moves none", {2 * day, 0, 0}, {}, 0, 0},
        {"three others ahead, two by two days", {2 * day, 2 * day, 4 * day}, {}, 0, 2 * day},
        {"saves read days late say nothing", {-5 * day, -6 * day, -5 * day}, {}, 0, 0},
        {"stamps made on top of a version say nothing", {2 * day, 2 * day, 2 * day}, {}, 3, 0},
        {"three others say this one is ahead",
         {-2 * day, -2 * day, -2 * day},
         {2 * day, 2 * day, 2 * day},
         0,
         -2 * day},
        {"one other says so", {-2 * day, -2 * day, -2 * day}, {2 * day, 0, 0}, 0, 0},
        {"a word moves it only as far as it says", {-2 * day, -2 * day, -2 * day}, {hour, hour, hour}, 0, -hour},
        {"a word its computer's saves belie says nothing", {-hour, -hour, -hour}, {2 * day, 2 * day, 2 * day}, 0, 0},
        {"a word with nothing seen of its computer says nothing", {}, {2 * day, 2 * day, 2 * day}, 0, 0},
        {"computers seen not ahead that say nothing of this one have no say",
         {2 * day, 2 * day, 2 * day, 0, 0, 0, 0},
         {},
         0,
         2 * day},
        {"up to a month either way", {29 * day, 29 * day, 29 * day}, {}, 0, 29 * day},
        {"a clock further away than a month says nothing", {90 * day, 90 * day, 90 * day}, {}, 0, 0},
        {"nor back", {-90 * day, -90 * day, -90 * day}, {90 * day, 90 * day, 90 * day}, 0, 0},
        {"the others disagree among themselves", {2 * day, 2 * day}, {2 * day, 2 * day}, 0, 0},
        {"every clock apart: the earlier of the middle ones, the same for every computer",
         {-hour, 47 * hour, -49 * hour},
         {hour, -47 * hour, 49 * hour},
         0,
         -hour},
        {"seen from the right one among them", {2 * day, -2 * day, hour}, {-2 * day, 2 * day, -hour}, 0, 0},
    };
    for (const auto& c : cases) {
        HybridClock clock(self);
        for (size_t i = 0; i < c.othersAt.size(); ++i)
            clock.learn(stamp(wall + c.othersAt[i], c.counter, device(int(i) + 1)), wall, 0);
        for (size_t i = 0; i < c.reports.size(); ++i)
            clock.takeReport(device(int(i) + 1), c.reports[i], wall);
        EXPECT_EQ(clock.offsetMs(), c.offset) << c.what;
        EXPECT_EQ(clock.correctedMs(wall), wall + c.offset) << c.what;
        // What it learnt is kept across a restart of the program.
        HybridClock restored(self);
        restored.restoreLearnt(clock.learntText());
        EXPECT_EQ(restored.offsetMs(), c.offset) << c.what;
    }

    // A batch read late, within the hour, leaves the largest gap; one read after it is followed.
    HybridClock following(self);
    for (int n = 1; n <= 3; ++n)
        following.learn(stamp(wall + 2 * day, 0, device(n)), wall, 0);
    for (int n = 1; n <= 3; ++n)
        following.learn(stamp(wall + hour / 2 + day, 0, device(n)), wall + hour / 2, 0);
    EXPECT_EQ(following.offsetMs(), 2 * day);
    for (int n = 1; n <= 3; ++n)
        following.learn(stamp(wall + 2 * hour, 0, device(n)), wall + 2 * hour, 0);
    EXPECT_EQ(following.offsetMs(), 0);

    // What it says of the others: how far ahead of its time their own time ran, their offsets
    // taken out.
    HybridClock clock(self);
    clock.learn(stamp(wall + 2 * day, 0, device(1)), wall, 0);
    clock.learn(stamp(wall, 0, device(2)), wall, -2 * day);
    clock.learn(stamp(wall + 3 * day, 0, self), wall, 0);
    for (int n = 3; n <= 4; ++n) {
        clock.learn(stamp(wall, 0, device(n)), wall, 0);
        clock.takeReport(device(n), 0, wall);
    }
    const QHash<QString, qint64> ahead{{device(1), 2 * day}, {device(2), 2 * day}, {device(3), 0}, {device(4), 0}};
    EXPECT_EQ(clock.aheadOfHere(), ahead);
}

} // namespace

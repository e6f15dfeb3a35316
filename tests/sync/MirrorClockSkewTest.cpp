// Four computers on one sync folder, one whose clock runs two days ahead and one whose clock runs
// two days behind, each deleting and editing notes while the others' folders are apart: after two
// passes every store holds the same notes, and every edit made after a deletion or after another
// edit (in real time) is the one kept, the ones saved under the clock behind included.
#include "SyncFixture.h"
#include "base/Clock.h"
#include "model/DeletionTombstone.h"
#include "sync/HybridClock.h"

#include <map>

using namespace tirn;
using namespace tirn::test;

namespace {

constexpr qint64 twoDays = 2 * 24 * 60 * 60;

class MirrorClockSkew : public ::testing::Test {
protected:
    // One computer and how far its clock runs from the real time, in seconds.
    struct Computer {
        std::unique_ptr<MirroredDevice> device;
        qint64 skew = 0;
    };

    void SetUp() override
    {
        chooseSyncFolder();
        Clock::setOverride([this] { return m_now; });
    }
    void TearDown() override { Clock::clearOverride(); }

    // What happens on `c` happens at the real time `second`, as its own clock reads it.
    void on(Computer& c, qint64 second)
    {
        m_real = second;
        m_now = m_start.addSecs(m_real + c.skew);
    }
    Computer& join(const QString& name, qint64 skew)
    {
        m_computers.push_back({nullptr, skew});
        Computer& c = m_computers.back();
        on(c, m_real);
        c.device = std::make_unique<MirroredDevice>(name);
        goOffline(*c.device);
        return c;
    }
    // `c` reaches the folder at `second`: it takes in what came, sends what waited, and goes
    // apart again.
    void syncOn(Computer& c, qint64 second)
    {
        on(c, second);
        comeBack(*c.device);
        goOffline(*c.device);
    }
    void remove(Computer& c, qint64 second, const QUuid& id)
    {
        on(c, second);
        auto note = c.device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        DeletionTombstone::record(id, DeletionTombstone::Kind::note, Clock::now(), c.device->context());
        c.device->context().remove(note);
        ASSERT_TRUE(c.device->context().save().has_value());
    }
    // The user edits the note on `c`, which stamps the edit with its own identifier.
    void edit(Computer& c, qint64 second, const QUuid& id, const QString& content)
    {
        on(c, second);
        auto note = c.device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        note->content = content;
        note->updatedAt = Clock::now();
        note->lastEditedDeviceID = c.device->id;
        ASSERT_TRUE(c.device->context().save().has_value());
    }
    QUuid create(Computer& c, qint64 second, const QString& title)
    {
        on(c, second);
        return saveNote(c.device->context(), title)->id;
    }
    // The notes of a store, by id: their text.
    static std::map<QString, QString> notesOf(const MirroredDevice& device)
    {
        std::map<QString, QString> notes;
        auto db = SqliteDatabase::open(device.storePath);
        EXPECT_TRUE(db.has_value());
        if (!db)
            return notes;
        auto rows = (*db)->query(QStringLiteral("SELECT id, content FROM Note"));
        EXPECT_TRUE(rows.has_value());
        for (const auto& row : rows.value_or(std::vector<std::vector<SqlValue>>{}))
            notes[std::get<QString>(row[0])] = std::get<QString>(row[1]);
        return notes;
    }
    // Everything a store holds of its notes and tombstones, as text, for comparing stores.
    static QStringList wholeOf(const MirroredDevice& device)
    {
        QStringList whole;
        auto db = SqliteDatabase::open(device.storePath);
        EXPECT_TRUE(db.has_value());
        if (!db)
            return whole;
        for (const QString& sql :
             {QStringLiteral("SELECT id, title, content, createdAt, updatedAt FROM Note"),
              QStringLiteral("SELECT recordID, typeRaw, deletedAt, writtenAt FROM DeletionTombstone")}) {
            auto rows = (*db)->query(sql);
            EXPECT_TRUE(rows.has_value()) << qPrintable(sql);
            for (const auto& row : rows.value_or(std::vector<std::vector<SqlValue>>{})) {
                QStringList fields;
                for (const SqlValue& value : row)
                    fields << (std::holds_alternative<QString>(value) ? std::get<QString>(value)
                                   : std::holds_alternative<double>(value)
                                   ? QString::number(std::get<double>(value), 'f', 6)
                                   : std::holds_alternative<qint64>(value) ? QString::number(std::get<qint64>(value))
                                                                           : QStringLiteral("-"));
                whole << fields.join(QLatin1Char('|'));
            }
        }
        whole.sort();
        return whole;
    }

    QDateTime m_start = QDateTime::currentDateTimeUtc();
    QDateTime m_now = m_start;
    qint64 m_real = 0;
    std::deque<Computer> m_computers;
};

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
        {"one other ahead: neither moves", {2 * day}, {}, 0, 0},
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
        {"one other says so", {}, {2 * day, 0, 0}, 0, 0},
        {"never more than a month either way", {90 * day, 90 * day, 90 * day}, {}, 0, HybridClock::maxOffsetMs},
        {"nor back", {}, {90 * day, 90 * day, 90 * day}, 0, -HybridClock::maxOffsetMs},
        {"the others disagree among themselves", {2 * day, 2 * day}, {2 * day, 2 * day}, 0, 0},
    };
    for (const auto& c : cases) {
        HybridClock clock(self);
        for (size_t i = 0; i < c.othersAt.size(); ++i)
            clock.learn(stamp(wall + c.othersAt[i], c.counter, device(int(i) + 1)), wall, 0);
        for (size_t i = 0; i < c.reports.size(); ++i)
            clock.takeReport(device(int(i) + 1), c.reports[i]);
        EXPECT_EQ(clock.offsetMs(), c.offset) << c.what;
        EXPECT_EQ(clock.correctedMs(wall), wall + c.offset) << c.what;
        // What it learnt is kept across a restart of the program.
        HybridClock restored(self);
        restored.restoreLearnt(clock.learntText());
        EXPECT_EQ(restored.offsetMs(), c.offset) << c.what;
    }

    // A batch read late, within the hour, leaves the largest gap; one read after it is followed.
    const qint64 hour = HybridClock::keptMs;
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
    const QHash<QString, qint64> ahead{{device(1), 2 * day}, {device(2), 2 * day}};
    EXPECT_EQ(clock.aheadOfHere(), ahead);
}

} // namespace

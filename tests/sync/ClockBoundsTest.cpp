// What files from elsewhere say of the clocks (a mirror batch's header, the whole-data document's
// "deviceClocks") is outside input: a value beyond the bound a clock keeps to says nothing, a
// number too large for an integer is never made one, and what other computers say moves this
// computer's clock only as far as what it saw of their saves itself bears out.
#include "sync/DeviceClocks.h"
#include "sync/HybridClock.h"
#include "sync/MirrorBatch.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

constexpr qint64 boundsNowMs = 1800000000000;
constexpr qint64 boundsDayMs = 24LL * 60 * 60 * 1000;
const QString boundsHere = QStringLiteral("0000000A-0000-0000-0000-000000000000");

QString boundsDevice(int n)
{
    return QStringLiteral("0000000B-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

QString boundsStamp(const QString& device, qint64 ms)
{
    return HybridClock(device).stampSave(ms, QString());
}

TEST(ClockBounds, AMirrorHeaderSaysOfTheClocksOnlyWhatIsWithinTheBound)
{
    struct Case {
        const char* name;
        QByteArray clock; // the header's "clock" member
        qint64 offset;
        QHash<QString, qint64> ahead;
    };
    const QString other = boundsDevice(1);
    const Case cases[] = {
        {"an hour back, and a word of another computer",
         "{\"offset\":-3600000,\"ahead\":{\"" + other.toLatin1() + "\":5000}}",
         -3600000,
         {{other, 5000}}},
        {"an offset of 9e15", "{\"offset\":9000000000000000,\"ahead\":{\"" + other.toLatin1() + "\":5000}}", 0, {}},
        {"the lowest integer", "{\"offset\":-9223372036854775808}", 0, {}},
        {"a number no integer holds", "{\"offset\":1e300}", 0, {}},
        {"a word of 9e15", "{\"offset\":0,\"ahead\":{\"" + other.toLatin1() + "\":9000000000000000}}", 0, {}},
        {"a word no integer holds", "{\"ahead\":{\"" + other.toLatin1() + "\":-1e300}}", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = "{\"format\":1,\"device\":\"" + boundsDevice(2).toLatin1()
            + "\",\"sequence\":3,\"clock\":" + c.clock + ",\"columns\":{},\"changes\":[]}";
        const auto batch = MirrorBatch::fromJson(bytes);
        ASSERT_TRUE(batch.has_value()) << batch.error().toStdString();
        EXPECT_EQ(batch->clockOffsetMs, c.offset);
        EXPECT_EQ(batch->clockAhead, c.ahead);
    }
}

// A clock takes in stamps, offsets and words at the edges of what a 64-bit integer holds without
// any arithmetic overflowing, and each says nothing beyond the bound.
TEST(ClockBounds, NoStampOffsetOrWordMovesTheClockPastTheBound)
{
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();
    struct Case {
        const char* name;
        qint64 stampAt;      // each of five computers' saves, against this computer's time
        qint64 writerOffset; // what their batches say they moved their time by
        qint64 word;         // their word of how far ahead of their time this computer ran
        qint64 offset;
    };
    const Case cases[] = {
        {"five computers two days ahead", 2 * boundsDayMs, 0, -2 * boundsDayMs, 2 * boundsDayMs},
        {"an offset of the lowest integer", 0, lowest, 0, 0},
        {"an offset of the highest integer", 0, highest, 0, 0},
        {"words of the lowest integer", -boundsDayMs, 0, lowest, 0},
        {"words of 9e15", -boundsDayMs, 0, 9000000000000000, 0},
        {"words of a month back from computers seen a second ago", -1000, 0, 29 * boundsDayMs, 0},
        {"words of a month back from computers seen a month behind", -29 * boundsDayMs, 0, 29 * boundsDayMs,
         -29 * boundsDayMs},
        {"saves dated in 2286", 9999999999999 - boundsNowMs, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HybridClock clock(boundsHere);
        for (int n = 1; n <= 5; ++n) {
            clock.learn(boundsStamp(boundsDevice(n), boundsNowMs + c.stampAt), boundsNowMs, c.writerOffset);
            clock.takeReport(boundsDevice(n), c.word, boundsNowMs);
        }
        EXPECT_EQ(clock.offsetMs(), c.offset);
        for (const qint64 gap : clock.aheadOfHere())
            EXPECT_TRUE(HybridClock::isWithinBound(gap + clock.offsetMs()));
    }
}

// What the whole-data document carries of the computers' clocks: a number too large for an
// integer is none, a word beyond the bound is passed over, and computers dated further ahead than
// any clock runs are left out, so that they never stay the latest stamps ahead of every real one.
TEST(ClockBounds, TheDocumentsClocksAreTakenWithinTheBound)
{
    QJsonObject member;
    const QString editor = boundsDevice(1);
    member.insert(editor,
                  QJsonObject{{QStringLiteral("stamp"), boundsStamp(editor, boundsNowMs)},
                              {QStringLiteral("moves"),
                               QJsonArray{QJsonArray{1e300, boundsDayMs}, QJsonArray{boundsNowMs, 1e300},
                                          QJsonArray{boundsNowMs - 10, boundsDayMs}}},
                              {QStringLiteral("ahead"),
                               QJsonObject{{boundsHere, 1e300},
                                           {boundsDevice(2), 9.0e15},
                                           {boundsDevice(3), 60000},
                                           {QStringLiteral("pas un appareil"), 5}}}});
    for (int n = 0; n < DeviceClocks::maxComputers; ++n) {
        const QString planted = QStringLiteral("0000000C-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
        member.insert(planted, QJsonObject{{QStringLiteral("stamp"), boundsStamp(planted, 9999999999999)}});
    }
    const DeviceClocks clocks = DeviceClocks::fromJson(member, boundsNowMs);
    EXPECT_EQ(clocks.toJson().size(), 1);
    const auto entry = clocks.entry(editor);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->moves, (std::vector<DeviceClocks::Move>{{boundsNowMs - 10, boundsDayMs}}));
    EXPECT_EQ(entry->ahead, (QHash<QString, qint64>{{boundsDevice(3), 60000}}));

    // Taught by the planted computers alone, a clock stays where it is.
    DeviceClocks planted = DeviceClocks::fromJson(member);
    HybridClock clock(boundsHere);
    planted.teach(clock, boundsNowMs);
    EXPECT_EQ(clock.offsetMs(), 0);
}

} // namespace

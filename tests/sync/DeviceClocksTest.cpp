// What the whole-data document carries of its computers' clocks, as a reader takes it in (outside
// input) and as an edit is weighed by it.
#include "sync/DeviceClocks.h"

#include "sync/HybridClock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QString clocksEditor = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000001");
constexpr qint64 clocksDayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 clocksStartMs = 1798000000000;

QString clocksStamp(const QString& device, qint64 ms)
{
    return HybridClock(device).stampSave(ms, QString());
}

QJsonObject clocksMember(const QString& device, const QString& stamp, const QJsonArray& moves)
{
    return QJsonObject{{device, QJsonObject{{QStringLiteral("stamp"), stamp}, {QStringLiteral("moves"), moves}}}};
}

// An edit counts from its date moved by the offset its editor's clock had taken when it was made,
// never later than the editor's last stamp, and at its date when no offset ahead held then.
TEST(DeviceClocks, AnEditCountsByTheOffsetItsEditorHadTakenWhenItWasMade)
{
    const qint64 stampMs = clocksStartMs + 10 * clocksDayMs;
    const QJsonArray moves{QJsonArray{clocksStartMs, 2 * clocksDayMs}, QJsonArray{clocksStartMs + 5 * clocksDayMs, 0},
                           QJsonArray{clocksStartMs + 6 * clocksDayMs, clocksDayMs}};
    const DeviceClocks clocks =
        DeviceClocks::fromJson(clocksMember(clocksEditor, clocksStamp(clocksEditor, stampMs), moves));
    struct Case {
        const char* name;
        QString editor;
        qint64 editedMs;
        qint64 countedMs;
    };
    const Case cases[] = {
        {"before any offset", clocksEditor, clocksStartMs - 1, clocksStartMs - 1},
        {"under the first offset", clocksEditor, clocksStartMs + 1000, clocksStartMs + 1000 + 2 * clocksDayMs},
        {"once the clock was set right", clocksEditor, clocksStartMs + 5 * clocksDayMs + 1,
         clocksStartMs + 5 * clocksDayMs + 1},
        {"under the last offset", clocksEditor, clocksStartMs + 7 * clocksDayMs, clocksStartMs + 8 * clocksDayMs},
        {"never later than its last stamp", clocksEditor, stampMs - 1000, stampMs},
        {"another computer's edit", QStringLiteral("CCCCCCCC-0000-0000-0000-000000000001"), clocksStartMs + 1000,
         clocksStartMs + 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime edited = QDateTime::fromMSecsSinceEpoch(c.editedMs, Qt::UTC);
        EXPECT_EQ(clocks.editedAt(edited, c.editor).toMSecsSinceEpoch(), c.countedMs);
    }
}

// What a document says of the clocks is outside input: an entry named by another computer than
// its stamp's, or not a stamp, is passed over; offsets past the clock's bound are brought back to
// it; moves out of order are dropped; and a writer's entries are read back as written.
TEST(DeviceClocks, WhatADocumentSaysIsTakenWithinBounds)
{
    const QString other = QStringLiteral("CCCCCCCC-0000-0000-0000-000000000001");
    QJsonObject member = clocksMember(clocksEditor, clocksStamp(clocksEditor, clocksStartMs),
                                      QJsonArray{QJsonArray{clocksStartMs, 400 * clocksDayMs},
                                                 QJsonArray{clocksStartMs - 5, clocksDayMs}, QJsonArray{1, 2, 3},
                                                 QStringLiteral("two days")});
    member.insert(other, QJsonObject{{QStringLiteral("stamp"), clocksStamp(clocksEditor, clocksStartMs)}});
    member.insert(QStringLiteral("DDDDDDDD-0000-0000-0000-000000000001"),
                  QJsonObject{{QStringLiteral("stamp"), QStringLiteral("2099")}});
    const DeviceClocks clocks = DeviceClocks::fromJson(member);
    EXPECT_FALSE(clocks.entry(other));
    EXPECT_FALSE(clocks.entry(QStringLiteral("DDDDDDDD-0000-0000-0000-000000000001")));
    const auto entry = clocks.entry(clocksEditor.toLower());
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->moves.size(), 1u);
    EXPECT_EQ(entry->moves.front(), (DeviceClocks::Move{clocksStartMs, HybridClock::maxOffsetMs}));
    EXPECT_EQ(DeviceClocks::fromJson(clocks.toJson()).toJson(), clocks.toJson());
}

// Of many computers, those with the latest stamps are kept; of one computer, the later stamp.
TEST(DeviceClocks, TheLatestStampsAreKept)
{
    DeviceClocks clocks;
    for (int i = 0; i < DeviceClocks::maxComputers + 8; ++i) {
        const QString device = QStringLiteral("EEEEEEEE-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0'));
        DeviceClocks one;
        one.set({clocksStamp(device, clocksStartMs + i), {}});
        clocks.merge(one);
    }
    EXPECT_EQ(clocks.toJson().size(), DeviceClocks::maxComputers);
    EXPECT_FALSE(clocks.entry(QStringLiteral("EEEEEEEE-0000-0000-0000-000000000000")));
    EXPECT_TRUE(clocks.entry(QStringLiteral("EEEEEEEE-0000-0000-0000-000000000071")));

    DeviceClocks earlier;
    earlier.set({clocksStamp(clocksEditor, clocksStartMs), {{clocksStartMs, clocksDayMs}}});
    DeviceClocks later;
    later.set({clocksStamp(clocksEditor, clocksStartMs + 1), {}});
    later.merge(earlier);
    EXPECT_TRUE(later.entry(clocksEditor)->moves.empty());
    later.merge(earlier, true);
    EXPECT_EQ(later.entry(clocksEditor)->moves.size(), 1u);
}

} // namespace

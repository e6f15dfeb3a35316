// The rule between a deletion and an edit, as every road applies it: a tie goes to the deletion,
// a date beyond tomorrow counts from when it was taken in, or from its save, and two counts of one
// deletion keep the earlier.
#include "sync/DeletionRule.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// The cases pass this fixed moment as the present, so no result hangs on the real clock. It is in
// UTC, where addDays(1) is exactly 24 hours whatever the summer time of the machine running them.
const QDateTime ruleT0(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
const QDateTime ruleIn2099(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);

TEST(DeletionRule, ATieGoesToTheDeletionAndALaterEditOutlivesIt)
{
    // One second on either side of the tie is enough to show where the answer turns: edits at T0 -
    // 1 s and T0 are deleted, one at T0 + 1 s lives on.
    const struct {
        const char* label;
        qint64 editedAfterSeconds;
        bool deletes;
    } cases[] = {{"edited before", -1, true}, {"edited at the same moment", 0, true}, {"edited after", 1, false}};
    // The deletion's date comes first and the edit's second. Swapped arguments would still pass
    // the tie but flip the other two rows.
    for (const auto& c : cases)
        EXPECT_EQ(DeletionRule::deletes(ruleT0, ruleT0.addSecs(c.editedAfterSeconds)), c.deletes) << c.label;
}

TEST(DeletionRule, ADeletionBeyondTomorrowCountsFromWhenItIsTakenIn)
{
    using Counted = DeletionRule::Counted;
    // Three days back, the held date is earlier than the real one arriving in the last row (T0 - 1
    // day), so that row shows a real later date replacing what was held.
    const QDateTime held = ruleT0.addDays(-3);
    const QDateTime in2099(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    // The date that counts comes first in `kept`, and the date as written second, present only
    // when the two differ. A date 23 hours ahead stands as it is, while one two days ahead counts
    // from T0. With a deletion already held at T0 - 3 days, the one dated 2099 does not move the
    // count to T0: the held date stays and 2099 is noted beside it.
    const struct {
        const char* label;
        QDateTime written;
        std::optional<Counted> held;
        Counted kept;
    } cases[] = {
        {"in the past", ruleT0.addDays(-10), std::nullopt, {ruleT0.addDays(-10), std::nullopt}},
        {"within a day ahead (clocks a little apart)",
         ruleT0.addSecs(23 * 3600),
         std::nullopt,
         {ruleT0.addSecs(23 * 3600), std::nullopt}},
        {"beyond tomorrow, nothing held", ruleT0.addDays(2), std::nullopt, {ruleT0, ruleT0.addDays(2)}},
        {"in 2099, nothing held", in2099, std::nullopt, {ruleT0, in2099}},
        {"in 2099, a deletion held", in2099, Counted{held, std::nullopt}, {held, in2099}},
        {"a real date, a deletion held",
         ruleT0.addDays(-1),
         Counted{held, std::nullopt},
         {ruleT0.addDays(-1), std::nullopt}},
    };
    // The last argument is the moment of taking in, which both replaces a date too far ahead and
    // sets the limit of one day past which a date is too far.
    for (const auto& c : cases)
        EXPECT_EQ(DeletionRule::takenIn(c.held, Counted{c.written, std::nullopt}, ruleT0), c.kept) << c.label;
}

// Two tombstones of one record, the one held and the one arriving, meet by one rule whichever
// comes first, so that computers holding either end on the same count.
TEST(DeletionRule, TwoCountsOfOneRecordMeetTheSameWayOnEveryComputer)
{
    using Counted = DeletionRule::Counted;
    // Two days is past the one-day allowance, so `ahead` is treated like 2099. Having two such
    // dates lets the rows tell one deletion from another by its written date.
    const QDateTime ahead = ruleT0.addDays(2);
    const QDateTime in2099(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    // Equal written dates mean one deletion, and the earlier count stays: T0 - 60 s and T0 - 600
    // s, both written as `ahead`, keep T0 - 600 s. Otherwise they are distinct deletions and the
    // later count wins: T0 - 600 s written as `ahead` loses to a plain T0 - 60 s. A count with no
    // written date that is itself too far ahead is first turned into T0 with that date as written,
    // unless a real count on the other side takes its place.
    const struct {
        const char* label;
        Counted held;
        Counted arriving;
        Counted kept;
    } cases[] = {
        {"far ahead arriving, a real deletion held",
         {ruleT0.addDays(-1), std::nullopt},
         {ahead, std::nullopt},
         {ruleT0.addDays(-1), ahead}},
        {"far ahead held and arriving", {in2099, std::nullopt}, {ahead, std::nullopt}, {ruleT0, in2099}},
        {"the deleter's own date meets another's earlier count",
         {ahead, std::nullopt},
         {ruleT0.addSecs(-600), ahead},
         {ruleT0.addSecs(-600), ahead}},
        {"the same deletion counted earlier elsewhere",
         {ruleT0.addSecs(-60), ahead},
         {ruleT0.addSecs(-600), ahead},
         {ruleT0.addSecs(-600), ahead}},
        {"the same deletion counted later elsewhere",
         {ruleT0.addSecs(-600), ahead},
         {ruleT0.addSecs(-60), ahead},
         {ruleT0.addSecs(-600), ahead}},
        {"a distinct later deletion",
         {ruleT0.addSecs(-600), ahead},
         {ruleT0.addSecs(-60), std::nullopt},
         {ruleT0.addSecs(-60), std::nullopt}},
        {"a distinct earlier deletion",
         {ruleT0.addSecs(-60), std::nullopt},
         {ruleT0.addSecs(-600), std::nullopt},
         {ruleT0.addSecs(-60), std::nullopt}},
        {"a held 2099 one meets the count of another computer",
         {in2099, std::nullopt},
         {ruleT0.addDays(-1), std::nullopt},
         {ruleT0.addDays(-1), in2099}},
        {"a deletion far ahead made again after the one counted",
         {ruleT0.addSecs(-600), ahead},
         {ahead.addSecs(3600), std::nullopt},
         {ruleT0, ahead.addSecs(3600)}},
        {"a held 2099 one alone", {in2099, std::nullopt}, {in2099, std::nullopt}, {ruleT0, in2099}},
        {"one date, one written date the other lacks",
         {ruleT0.addDays(-1), std::nullopt},
         {ruleT0.addDays(-1), in2099},
         {ruleT0.addDays(-1), in2099}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeletionRule::takenIn(c.held, c.arriving, ruleT0), c.kept) << c.label;
        // The swapped call compares the counted date alone, since that is what decides against an
        // edit; the written date is checked only in the first direction.
        EXPECT_EQ(DeletionRule::takenIn(c.arriving, c.held, ruleT0).deletedAt, c.kept.deletedAt)
            << c.label << ", the other way";
    }
    // A held tombstone far ahead is weighed as one arriving with nothing held.
    EXPECT_EQ(DeletionRule::takenIn(std::nullopt, Counted{in2099, std::nullopt}, ruleT0), (Counted{ruleT0, in2099}));
}

TEST(DeletionRule, ATombstoneCountsNoLaterThanTheSaveThatWroteIt)
{
    const QString device = QStringLiteral("6F1C2A8E-0B5D-4E3A-9C7F-2D4B6A8E0C1F");
    // The stamp carries its save time in its first part, as milliseconds since the epoch, and that
    // is the bound the rows below expect.
    const QString savedAtT0 = QStringLiteral("%1.000003.%2").arg(ruleT0.toMSecsSinceEpoch()).arg(device);
    // The result is the earlier of the tombstone's date and its save: 2099 saved at T0 counts from
    // T0, while T0 - 5 days stays. Without a stamp nothing bounds the date, so even T0 + 9 days is
    // returned unchanged.
    const struct {
        const char* label;
        QDateTime deletedAt;
        QString stamp;
        QDateTime counted;
    } cases[] = {
        {"dated before its save", ruleT0.addDays(-5), savedAtT0, ruleT0.addDays(-5)},
        {"dated at its save", ruleT0, savedAtT0, ruleT0},
        {"dated after its save", QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC), savedAtT0, ruleT0},
        {"no stamp", ruleT0.addDays(9), QString(), ruleT0.addDays(9)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeletionRule::heldAt(c.deletedAt, c.stamp), c.counted) << c.label;
}

// An edit saved on a computer whose clock runs behind counts from its time as that clock learnt
// the others', never later than its save and never earlier than the date the user sees.
TEST(DeletionRule, AnEditCountsNoEarlierThanTheSaveOfTheComputerThatMadeIt)
{
    using Saved = DeletionRule::Saved;
    const QString editor = QStringLiteral("6F1C2A8E-0B5D-4E3A-9C7F-2D4B6A8E0C1F");
    const QString other = QStringLiteral("0B5D4E3A-6F1C-2A8E-9C7F-2D4B6A8E0C1F");
    // The LL suffix keeps the arithmetic in 64 bits. A row below multiplies this by 90, giving
    // 15,552,000,000 ms, which a 32-bit int cannot hold.
    const qint64 twoDaysMs = 2LL * 24 * 60 * 60 * 1000;
    // The width and zero fill give the time thirteen digits; the dates used here already have that
    // many.
    const auto stampAt = [](const QDateTime& at, const QString& device) {
        return QStringLiteral("%1.000000.%2").arg(at.toMSecsSinceEpoch(), 13, 10, QLatin1Char('0')).arg(device);
    };
    const QDateTime edited = ruleT0.addDays(-2); // by the clock two days behind
    // The edit's date is moved by the offset, then held to no more than the stamp's time and no
    // less than the date itself. From T0 - 2 days, an offset of two days gives T0; a stamp at T0 -
    // 60 s cuts that to T0 - 60 s; an offset of minus two days leaves the date alone. The offset
    // applies only when the stamp names the editor, compared without regard to case, because
    // another computer's offset says nothing of the editor's clock.
    const struct {
        const char* label;
        QString editor;
        Saved saved;
        QDateTime counted;
    } cases[] = {
        {"no stamp", editor, Saved{QString(), twoDaysMs}, edited},
        {"saved by its editor, two days behind", editor, Saved{stampAt(ruleT0, editor), twoDaysMs}, ruleT0},
        {"no later than its save", editor, Saved{stampAt(ruleT0.addSecs(-60), editor), twoDaysMs}, ruleT0.addSecs(-60)},
        {"a stamp beyond tomorrow carries nothing past the offset", editor,
         Saved{stampAt(ruleIn2099, editor), twoDaysMs}, ruleT0},
        {"an offset past a month counts a month", editor, Saved{stampAt(ruleIn2099, editor), 90 * twoDaysMs},
         edited.addMSecs(HybridClock::maxOffsetMs)},
        {"a clock ahead: never earlier", editor, Saved{stampAt(edited.addDays(-2), editor), -twoDaysMs}, edited},
        {"a clock right", editor, Saved{stampAt(edited, editor), 0}, edited},
        {"saved by another computer than its editor (an import)", editor, Saved{stampAt(ruleT0, other), twoDaysMs},
         edited},
        {"no editor", QString(), Saved{stampAt(ruleT0, editor), twoDaysMs}, edited},
        {"an editor written in lower case", editor.toLower(), Saved{stampAt(ruleT0, editor), twoDaysMs}, ruleT0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeletionRule::editedAt(edited, c.editor, c.saved), c.counted) << c.label;

    // Weighed against a deletion as counted: a tie still goes to the deletion.
    const QDateTime counted = DeletionRule::editedAt(edited, editor, Saved{stampAt(ruleT0, editor), twoDaysMs});
    // The edit counts from T0, so a deletion at T0 wins the tie and one a millisecond earlier
    // loses. The last check shows what the offset changes: by its bare date, T0 - 2 days, the same
    // edit would fall to a deletion at T0 - 60 s.
    EXPECT_TRUE(DeletionRule::deletes(ruleT0, counted));
    EXPECT_FALSE(DeletionRule::deletes(ruleT0.addMSecs(-1), counted));
    EXPECT_TRUE(DeletionRule::deletes(ruleT0.addSecs(-60), edited));
}

} // namespace

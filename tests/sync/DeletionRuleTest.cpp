// The rule between a deletion and an edit, as every road applies it: a tie goes to the deletion,
// and a date beyond tomorrow counts from when it was taken in, or from its save.
#include "sync/DeletionRule.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QDateTime ruleT0(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

TEST(DeletionRule, ATieGoesToTheDeletionAndALaterEditOutlivesIt)
{
    const struct {
        const char* label;
        qint64 editedAfterSeconds;
        bool deletes;
    } cases[] = {{"edited before", -1, true}, {"edited at the same moment", 0, true}, {"edited after", 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(DeletionRule::deletes(ruleT0, ruleT0.addSecs(c.editedAfterSeconds)), c.deletes) << c.label;
}

TEST(DeletionRule, ADeletionBeyondTomorrowCountsFromWhenItIsTakenIn)
{
    const QDateTime held = ruleT0.addDays(-3);
    const struct {
        const char* label;
        QDateTime written;
        std::optional<QDateTime> held;
        QDateTime kept;
    } cases[] = {
        {"in the past", ruleT0.addDays(-10), std::nullopt, ruleT0.addDays(-10)},
        {"within a day ahead (clocks a little apart)", ruleT0.addSecs(23 * 3600), std::nullopt,
         ruleT0.addSecs(23 * 3600)},
        {"beyond tomorrow, nothing held", ruleT0.addDays(2), std::nullopt, ruleT0},
        {"in 2099, nothing held", QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC), std::nullopt, ruleT0},
        {"in 2099, a deletion held", QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC), held, held},
        {"a real date, a deletion held", ruleT0.addDays(-1), held, ruleT0.addDays(-1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeletionRule::takenIn(c.written, c.held, ruleT0), c.kept) << c.label;
}

TEST(DeletionRule, ATombstoneCountsNoLaterThanTheSaveThatWroteIt)
{
    const QString device = QStringLiteral("6F1C2A8E-0B5D-4E3A-9C7F-2D4B6A8E0C1F");
    const QString savedAtT0 = QStringLiteral("%1.000003.%2").arg(ruleT0.toMSecsSinceEpoch()).arg(device);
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

} // namespace

/*
 * Checks the state a preset keeps by itself, without a store: the days left before a purge, the
 * defaults of a new preset and the stamps left by trashing and restoring. The fixture pins the
 * clock to presetNow, and the trash test moves it forward before each step to tell one stamp from
 * the next.
 */
#include "model/PromptPreset.h"

#include "base/Clock.h"

#include <gtest/gtest.h>

namespace tirn {

namespace {
const QDateTime presetNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

class PromptPresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setOverride([] { return presetNow; });
    }
    void TearDown() override { Clock::clearOverride(); }
};
} // namespace

TEST_F(PromptPresetTest, DaysUntilPurgeCases)
{
    struct Case {
        const char* label;
        std::optional<qint64> secondsAgo;
        int expected;
    };
    // The results fit 30 minus the whole days elapsed, cut toward zero, and never below 0. For
    // 29.9 days that is 30 - 29 = 1; for 45 days, -15 becomes 0; for 36 hours ahead, -1.5 days is
    // cut to -1, which gives 31. There is no cap at 30.
    const Case cases[] = {
        {"never trashed", std::nullopt, 30},
        {"10 hours ago", 10 * 3600, 30},
        {"29.9 days ago", qint64(29.9 * 86400), 1},
        {"exactly 30 days ago", 30 * 86400, 0},
        {"45 days ago", 45 * 86400, 0},
        {"36 hours ahead", -36 * 3600, 31},
        {"one second short of a day", 86399, 30},
        {"one day ago", 86400, 29},
    };
    for (const Case& c : cases) {
        std::optional<QDateTime> trashedAt;
        if (c.secondsAgo)
            trashedAt = presetNow.addSecs(-*c.secondsAgo);
        EXPECT_EQ(PromptPreset::daysUntilPurge(trashedAt, presetNow), c.expected) << c.label;
        // The member takes no time argument, so it agrees with the static form only because the
        // clock is pinned to the same presetNow.
        PromptPreset p;
        p.trashedAt = trashedAt;
        EXPECT_EQ(p.daysUntilPurge(), c.expected) << c.label;
    }
}

TEST_F(PromptPresetTest, NewPresetHasItsDefaults)
{
    const PromptPreset p(QStringLiteral("Courriel"), QStringLiteral("Rédige un courriel."), 4);
    EXPECT_EQ(p.createdAt, presetNow);
    EXPECT_EQ(p.updatedAt, presetNow);
    EXPECT_EQ(p.sortOrder, 4);
    EXPECT_FALSE(p.isPinned);
    EXPECT_FALSE(p.isTrashed);
    EXPECT_FALSE(p.trashedAt || p.icon || p.emoji || p.iconForegroundColorRaw || p.iconBackgroundColorRaw);
    EXPECT_NE(p.id, p.dedupSalt);
    EXPECT_NE(p.id, PromptPreset().id);
}

TEST_F(PromptPresetTest, TrashAndRestoreStampTheEdit)
{
    PromptPreset p(QStringLiteral("a"), QStringLiteral("b"), 0);
    const QDateTime later = presetNow.addSecs(60);
    // Without this step, updatedAt would already hold the expected value from construction and the
    // check would prove nothing.
    Clock::setOverride([later] { return later; });
    p.moveToTrash();
    EXPECT_TRUE(p.isTrashed);
    EXPECT_EQ(p.updatedAt, later);
    EXPECT_EQ(p.trashedAt, later);
    EXPECT_FALSE(p.lastEditedDeviceID.isEmpty());

    const QDateTime evenLater = later.addSecs(60);
    Clock::setOverride([evenLater] { return evenLater; });
    p.restoreFromTrash();
    EXPECT_FALSE(p.isTrashed);
    EXPECT_FALSE(p.trashedAt.has_value());
    EXPECT_EQ(p.updatedAt, evenLater);
}

} // namespace tirn

/*
 * Checks how two statistics buckets for the same month or day are merged into one. The merge
 * changes the target in place, taking the larger figure field by field and key by key inside the
 * JSON maps, and leaves the target's id and dedupSalt alone. Since it takes maxima and not sums,
 * repeating a merge or merging a copy must change nothing, and several tests compare the figures
 * before and after to prove it.
 */
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/StatsBuckets.h"

#include <gtest/gtest.h>

namespace tirn {

namespace {

QDateTime at(int day, int hour = 12)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, 0), Qt::UTC);
}

// The target most monthly tests start from. Its figures differ enough for a test to tell which
// side a merged value came from.
MonthlyStatsBucket sampleMonth()
{
    MonthlyStatsBucket m(2025, 3);
    m.count = 5;
    m.words = 400;
    m.characters = 2000;
    m.durationSeconds = 10.5;
    m.aiFixCount = 2;
    m.enhancedCount = 3;
    m.offlineCount = 1;
    m.sentToComputersCount = 0;
    m.fallbackCount = 4;
    m.longestWords = 90;
    m.longestDate = at(4);
    m.modeCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("Défaut"), 4}, {QStringLiteral("Mail"), 1}});
    m.categoryCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("work"), 2}});
    // Written by hand to hold "x", a key that is no weekday number and that a merge is expected to
    // drop.
    m.weekdayCountsJSON = QByteArray(R"({"2":3,"x":1})");
    m.updatedAt = at(10);
    return m;
}

// Every stored figure, so that "nothing changed" compares them all.
auto figures(const MonthlyStatsBucket& m)
{
    // The maps are compared decoded, so a change in how the JSON is written does not count as a
    // change here.
    return std::make_tuple(m.id, m.year, m.month, m.count, m.words, m.characters, m.durationSeconds, m.aiFixCount,
                           m.enhancedCount, m.offlineCount, m.sentToComputersCount, m.fallbackCount, m.longestWords,
                           m.longestDate, m.modeCounts(), m.categoryCounts(), m.weekdayCounts(), m.updatedAt,
                           m.dedupSalt);
}

} // namespace

TEST(StatsBucketMergeTest, MonthlyTakesTheLargerFigureOfEachField)
{
    MonthlyStatsBucket target = sampleMonth();
    // Copied first, because the merge writes into target itself.
    const QUuid id = target.id, salt = target.dedupSalt;
    MonthlyStatsBucket source(2025, 3);
    // Smaller than the target's 5, while words is larger than its 400, so the result mixes both
    // sides: 5 and 500, not the sums 8 and 900. Figures not set here, such as characters, must not
    // lower the target's.
    source.count = 3;
    source.words = 500;
    source.durationSeconds = 12.25;
    source.sentToComputersCount = 6;
    // Each key is settled alone: "Défaut" is the larger of 4 and 2, "Code" comes from the source,
    // and "Mail" stays though the source lacks it.
    source.modeCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("Défaut"), 2}, {QStringLiteral("Code"), 7}});
    source.weekdayCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("2"), 5}, {QStringLiteral("6"), 1}});
    source.updatedAt = at(11);
    ASSERT_NE(source.dedupSalt, salt);
    // A different id, so that the later check on target.id can tell keeping it from copying the
    // source's.
    source.id = QUuid::createUuid();

    MonthlyStatsBucket::merge(target, source);

    EXPECT_EQ(target.count, 5);
    EXPECT_EQ(target.words, 500);
    EXPECT_EQ(target.characters, 2000);
    // Exact comparison of doubles works because the merge picks one of the two values and does no
    // arithmetic on them.
    EXPECT_EQ(target.durationSeconds, 12.25);
    EXPECT_EQ(target.sentToComputersCount, 6);
    EXPECT_EQ(target.fallbackCount, 4);
    const QMap<QString, qint64> modes{
        {QStringLiteral("Code"), 7}, {QStringLiteral("Défaut"), 4}, {QStringLiteral("Mail"), 1}};
    EXPECT_EQ(target.modeCounts(), modes);
    EXPECT_EQ(target.categoryCountsJSON, QByteArray(R"({"work":2})"));
    // The name that is not a weekday number goes with the rewrite.
    EXPECT_EQ(target.weekdayCountsJSON, QByteArray(R"({"2":5,"6":1})"));
    EXPECT_EQ(target.updatedAt, at(11));
    EXPECT_EQ(target.id, id);
    EXPECT_EQ(target.dedupSalt, salt);
    EXPECT_EQ(target.year, 2025);
    // The source is not changed.
    EXPECT_EQ(source.count, 3);
    EXPECT_FALSE(source.categoryCountsJSON.has_value());
}

TEST(StatsBucketMergeTest, MergingACopyOrTheSamePairAgainChangesNothing)
{
    MonthlyStatsBucket target = sampleMonth();
    // The sample's "x" key goes when a merge rewrites the map, so this test starts from a map with
    // weekday numbers only.
    target.weekdayCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("2"), 3}});
    MonthlyStatsBucket copy = target;
    copy.dedupSalt = QUuid::createUuid();
    const auto before = figures(target);
    MonthlyStatsBucket::merge(target, copy);
    EXPECT_EQ(figures(target), before);

    MonthlyStatsBucket other(2025, 3);
    // The first merge raises the count from 5 to 9 and the second must leave it at 9; adding would
    // give 14, then 23.
    other.count = 9;
    other.updatedAt = at(20);
    MonthlyStatsBucket::merge(target, other);
    const auto once = figures(target);
    MonthlyStatsBucket::merge(target, other);
    EXPECT_EQ(figures(target), once);
}

TEST(StatsBucketMergeTest, LongestDictationFollowsTheStrictlyLargerCount)
{
    struct Case {
        const char* label;
        qint64 sourceWords;
        std::optional<QDateTime> sourceDate;
        qint64 expectedWords;
        std::optional<QDateTime> expectedDate;
    };
    // The word count and its date move as a pair. At 90 against 90 the target keeps its own date,
    // and a larger count without a date clears the old one, which would otherwise describe another
    // dictation.
    const Case cases[] = {
        {"equal keeps the target's date", 90, at(20), 90, at(4)},
        {"smaller keeps the target's", 50, at(20), 90, at(4)},
        {"larger takes the source's date", 120, at(20), 120, at(20)},
        {"larger without a date leaves none", 120, std::nullopt, 120, std::nullopt},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since a merge would carry the longest count of one case into
        // the next.
        MonthlyStatsBucket target = sampleMonth();
        MonthlyStatsBucket source(2025, 3);
        source.longestWords = c.sourceWords;
        source.longestDate = c.sourceDate;
        MonthlyStatsBucket::merge(target, source);
        EXPECT_EQ(target.longestWords, c.expectedWords) << c.label;
        EXPECT_EQ(target.longestDate, c.expectedDate) << c.label;
    }
}

TEST(StatsBucketMergeTest, MapsAreRewrittenInTheirWrittenFormAndEmptyStaysAbsent)
{
    MonthlyStatsBucket target(2025, 3), source(2025, 3);
    MonthlyStatsBucket::merge(target, source);
    // Two absent maps stay absent and do not become "{}".
    EXPECT_FALSE(target.modeCountsJSON || target.categoryCountsJSON || target.weekdayCountsJSON);

    // The source has no map, yet the target's is still decoded and written again, with sorted keys
    // and no spaces. Text that cannot be read counts as no entries, so "broken" ends up absent.
    target.modeCountsJSON = QByteArray(R"({ "b" : 1, "a" : 2 })");
    target.categoryCountsJSON = QByteArray("broken");
    MonthlyStatsBucket::merge(target, source);
    EXPECT_EQ(target.modeCountsJSON, QByteArray(R"({"a":2,"b":1})"));
    EXPECT_FALSE(target.categoryCountsJSON.has_value());
}

TEST(StatsBucketMergeTest, UpdatedAtIsTheLaterOfTheTwo)
{
    MonthlyStatsBucket target = sampleMonth(), source(2025, 3);
    // Earlier than the target's day 10, so the target keeps its date; the daily pair below covers
    // the opposite case.
    source.updatedAt = at(2);
    MonthlyStatsBucket::merge(target, source);
    EXPECT_EQ(target.updatedAt, at(10));

    DailyUsageBucket day(2025, 3, 5), later(2025, 3, 5);
    day.updatedAt = at(5, 8);
    later.updatedAt = at(5, 9);
    DailyUsageBucket::merge(day, later);
    EXPECT_EQ(day.updatedAt, at(5, 9));
}

TEST(StatsBucketMergeTest, DailyTakesTheLargerFiguresAndMergesUsageLinesByName)
{
    // The two sides each lead on some figures, and outputTokens is set only on the source, so its
    // 40 must come across.
    DailyUsageBucket target(2025, 3, 5), source(2025, 3, 5);
    const QUuid id = target.id, salt = target.dedupSalt;
    source.id = QUuid::createUuid();
    target.callCount = 8;
    target.inputTokens = 100;
    target.audioSeconds = 30;
    target.costUSD = 0.3;
    source.callCount = 6;
    source.inputTokens = 150;
    source.outputTokens = 40;
    source.audioSeconds = 12.5;
    source.costUSD = 0.45;
    // Lines are matched by their full name. The shared one is merged field by field: {3, 10, 50,
    // 0, 0.20} with {5, 8, 60, 1, 0.10} gives {5, 10, 60, 1, 0.20}, which equals neither side. The
    // other two are each present on one side and pass through unchanged, making three lines.
    StatsBuckets::encodeUsageLines(target,
                                   {{QStringLiteral("openai|gpt|llm"), UsageLine{3, 10, 50, 0, 0.20}},
                                    {QStringLiteral("groq|w|stt"), UsageLine{1, 0, 0, 30, 0.01}}});
    StatsBuckets::encodeUsageLines(source,
                                   {{QStringLiteral("openai|gpt|llm"), UsageLine{5, 8, 60, 1, 0.10}},
                                    {QStringLiteral("deepgram|n|stt"), UsageLine{2, 0, 0, 12, 0.02}}});

    DailyUsageBucket::merge(target, source);

    EXPECT_EQ(target.callCount, 8);
    EXPECT_EQ(target.inputTokens, 150);
    EXPECT_EQ(target.outputTokens, 40);
    EXPECT_EQ(target.audioSeconds, 30);
    EXPECT_EQ(target.costUSD, 0.45);
    const auto lines = StatsBuckets::decodeUsageLines(target);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.value(QStringLiteral("openai|gpt|llm")), (UsageLine{5, 10, 60, 1, 0.20}));
    EXPECT_EQ(lines.value(QStringLiteral("groq|w|stt")), (UsageLine{1, 0, 0, 30, 0.01}));
    EXPECT_EQ(lines.value(QStringLiteral("deepgram|n|stt")), (UsageLine{2, 0, 0, 12, 0.02}));
    EXPECT_EQ(target.id, id);
    EXPECT_EQ(target.dedupSalt, salt);
    EXPECT_EQ(target.day, 5);

    // Again with the same source, and with a copy of itself: nothing moves.
    const auto before = std::make_tuple(target.callCount, target.inputTokens, target.outputTokens, target.audioSeconds,
                                        target.costUSD, target.byModelJSON, target.updatedAt);
    DailyUsageBucket::merge(target, source);
    // Copied after the repeated merge, so the target meets its own current state. byModelJSON is
    // compared as stored, so the lines must also be written the same way each time.
    const DailyUsageBucket copy = target;
    DailyUsageBucket::merge(target, copy);
    EXPECT_EQ(std::make_tuple(target.callCount, target.inputTokens, target.outputTokens, target.audioSeconds,
                              target.costUSD, target.byModelJSON, target.updatedAt),
              before);
}

TEST(StatsBucketMergeTest, DailyWithNoLinesOnEitherSideStoresNone)
{
    DailyUsageBucket target(2025, 3, 5), source(2025, 3, 5);
    // Unreadable JSON on the source counts as no lines, so the target's field stays absent and the
    // broken text is not copied over.
    source.byModelJSON = QByteArray("not json");
    DailyUsageBucket::merge(target, source);
    EXPECT_FALSE(target.byModelJSON.has_value());
}

} // namespace tirn

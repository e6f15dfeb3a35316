/*
 * Checks the figures of the statistics page, which add live rows to the monthly and daily
 * aggregates that older rows were folded into. Each test inserts dictations, usage records or
 * buckets into a fresh container, and the fixture's read saves them and computes everything for a
 * given "now". The expected numbers cover records, habits, categories, months, costs and carbon
 * counts. They also pin down how pending or purged dictations, unknown keys and extreme totals are
 * treated.
 */
#include "stats/StatsPageFigures.h"

#include "base/Clock.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/StatsBuckets.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"

#include <QTimeZone>

#include <limits>

#include <gtest/gtest.h>
#include <time.h>

namespace tirn {

namespace {

// Fixes the time zone for the length of a test, because days and months are cut in local time and
// the expected figures would otherwise depend on the machine.
class StatsPageFiguresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldTZ = qgetenv("TZ");
        qputenv("TZ", "America/Toronto");
        // Makes the C library take up the changed TZ; setting the variable alone does not ensure
        // it.
        tzset();
        auto opened = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(opened.has_value());
        container = *opened;
    }
    void TearDown() override
    {
        container.reset();
        // The environment belongs to the whole process, so the former zone is put back for the
        // tests that follow.
        qputenv("TZ", m_oldTZ);
        tzset();
    }

    ModelContext& context() { return container->mainContext(); }

    // Noon by default, well away from midnight and from the hour that daylight saving time skips.
    static QDateTime local(int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

    // The row is inserted but not yet saved. The caller can go on setting fields through the
    // returned pointer, and read() saves them together.
    std::shared_ptr<Transcription> dictation(int words, double seconds, const QDateTime& when)
    {
        auto t = std::make_shared<Transcription>();
        QStringList text;
        for (int i = 0; i < words; ++i)
            text << QStringLiteral("mot");
        t->text = text.join(QLatin1Char(' '));
        t->duration = seconds;
        t->createdAt = when;
        context().insert(t);
        return t;
    }

    // Model and token counts are the same for every record, so that only provider, cost, date and
    // kind tell the rows apart.
    std::shared_ptr<APIUsageRecord> usage(const QString& provider, double cost, const QDateTime& when,
                                          const QString& kind = QStringLiteral("ai"))
    {
        auto r = std::make_shared<APIUsageRecord>();
        r->providerRaw = provider;
        r->model = QStringLiteral("claude-haiku-4-5");
        r->kindRaw = kind;
        r->costUSD = cost;
        r->inputTokens = 100;
        r->outputTokens = 10;
        r->date = when;
        context().insert(r);
        return r;
    }

    // Saves first, so that the figures include everything inserted or edited since the last call.
    // The reference date is passed in, which lets one test look at the same rows from several
    // months.
    StatsPageFigures read(const QDateTime& now)
    {
        EXPECT_TRUE(context().save().has_value());
        return StatsPageFigures::read(context(), now);
    }

    std::shared_ptr<ModelContainer> container;

private:
    QByteArray m_oldTZ;
};

} // namespace

TEST_F(StatsPageFiguresTest, RecordsHabitsAndCategoriesAddLiveRowsToAggregates)
{
    const QDateTime now = local(2025, 3, 15);
    // Sundays, a Monday: the busiest weekday is Sunday (1).
    auto a = dictation(10, 20, local(2025, 3, 2));
    auto b = dictation(11, 30, local(2025, 3, 9));
    auto c = dictation(12, 40, local(2025, 3, 10));
    a->enhancedByAI = true;
    a->categoryRaw = QStringLiteral("email");
    b->categoryRaw = QStringLiteral("email");
    c->categoryRaw = QStringLiteral("document");
    a->modeName = QStringLiteral("Courriel");
    b->modeName = QStringLiteral("Courriel");
    c->modeName = QStringLiteral("Notes");
    auto purged = dictation(5, 10, local(2025, 3, 10));
    purged->categoryRaw = QStringLiteral("email");
    // A purge takes the content but not the numbers: this row still adds one dictation and 5
    // words, while its category no longer counts.
    purged->purgeContent(QStringLiteral("test"), QStringLiteral("test"));
    auto odd = dictation(1, 0, local(2025, 3, 10));
    odd->categoryRaw = QStringLiteral("Email"); // names no category: left out

    StatsPageFigures f = read(now);
    EXPECT_EQ(f.records.totalCount, 5);
    // 10 + 11 + 12 + 5 + 1 words, the purged and the odd row included.
    EXPECT_EQ(f.records.totalWords, 39);
    EXPECT_EQ(f.records.longestWords, 12);
    EXPECT_EQ(f.records.longestDate, c->createdAt);
    EXPECT_EQ(f.records.topMode(), QStringLiteral("Courriel"));
    EXPECT_EQ(f.records.topWeekday(), 2) << "three Mondays (the purged and odd ones count) against two Sundays";
    // One enhanced dictation out of five.
    EXPECT_EQ(f.records.aiSharePercent(), 20);
    ASSERT_EQ(f.categories.size(), 2u);
    // The largest count comes first. Email has 2 and not 3, because the purged row is left out.
    EXPECT_EQ(f.categories[0], std::pair(TranscriptionCategory::email, qint64(2)));
    EXPECT_EQ(f.categories[1], std::pair(TranscriptionCategory::document, qint64(1)));

    // A bucket brings its maps and its longest dictation; a foreign weekday key stays as it is.
    auto bucket = std::make_shared<MonthlyStatsBucket>(2024, 11);
    bucket->count = 3;
    bucket->words = 300;
    bucket->longestWords = 12; // a tie keeps the live dictation
    bucket->enhancedCount = 1;
    // Category keys match by exact case: only the 3 under "ai_prompt" count, not 3 + 9. That is
    // still enough to pass the 2 emails and lead the list.
    bucket->categoryCountsJSON =
        StatsBuckets::encodeCounts({{QStringLiteral("ai_prompt"), 3}, {QStringLiteral("AI_PROMPT"), 9}});
    bucket->weekdayCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("9"), 50}});
    context().insert(bucket);
    f = read(now);
    EXPECT_EQ(f.records.totalCount, 8);
    EXPECT_EQ(f.records.longestDate, c->createdAt);
    // The 50 under key 9 beat the three Mondays.
    EXPECT_EQ(f.records.topWeekday(), 9);
    EXPECT_EQ(f.categories.front(), std::pair(TranscriptionCategory::aiPrompt, qint64(3)));
    EXPECT_EQ(f.carbon.unestimatedCount, 5 + 3)
        << "five with no known engine, three folded that no longer carry theirs";
}

// One live dictation is added to totals already at the largest 64-bit value. A plain sum would
// overflow, so the totals have to stay at that limit, and the percentage has to stay between 0 and
// 100.
TEST_F(StatsPageFiguresTest, ForeignAggregatesSaturateInsteadOfWrapping)
{
    auto huge = std::make_shared<MonthlyStatsBucket>(2025, 1);
    huge->count = std::numeric_limits<qint64>::max();
    huge->words = std::numeric_limits<qint64>::max();
    huge->enhancedCount = std::numeric_limits<qint64>::max();
    huge->offlineCount = -5;
    context().insert(huge);
    dictation(3, 1, local(2025, 1, 5));
    const StatsPageFigures f = read(local(2025, 3, 15));
    EXPECT_EQ(f.records.totalCount, std::numeric_limits<qint64>::max());
    EXPECT_EQ(f.records.totalWords, std::numeric_limits<qint64>::max());
    EXPECT_GE(f.records.aiSharePercent(), 0);
    EXPECT_LE(f.records.aiSharePercent(), 100);
    // The bucket's -5 shows as 0, since a count below zero has no meaning on the page.
    EXPECT_EQ(f.offlineCount, 0);
    // The summary cards' totals too: never negative words, never negative time saved.
    EXPECT_EQ(f.totals.totalWords, std::numeric_limits<qint64>::max());
    EXPECT_EQ(f.totals.totalCount, std::numeric_limits<qint64>::max());
    EXPECT_GE(f.totals.timeSavedSeconds, 0);
    EXPECT_GT(f.totals.averageWordsPerMinute, 0);
    // The helper holds at the lower end too: the smallest value minus one stays the smallest
    // value.
    EXPECT_EQ(StatsPageFigures::saturatingAdd(std::numeric_limits<qint64>::min(), -1),
              std::numeric_limits<qint64>::min());
}

// Index 0 is January. The pending dictation's 50 words count nowhere, neither in March nor in the
// average.
TEST_F(StatsPageFiguresTest, MonthsOfTheCurrentYearAndTheChangeAgainstTheLastOne)
{
    dictation(8, 5, local(2025, 2, 10));
    dictation(9, 5, local(2025, 3, 1, 0)); // just after midnight, local time
    dictation(100, 5, local(2024, 3, 10)); // another year: not in the bars
    auto pending = dictation(50, 5, local(2025, 3, 2));
    pending->offlinePendingAt = local(2025, 3, 2);

    StatsPageFigures f = read(local(2025, 3, 15));
    EXPECT_EQ(f.monthWords[1], 8);
    EXPECT_EQ(f.monthWords[2], 9);
    EXPECT_EQ(f.monthWords[0], 0);
    // From 8 words to 9 is +12.5 %, rounded to 13; the second number is the earlier month's words.
    EXPECT_EQ(f.monthOverMonthChange(), std::pair(qint64(13), qint64(8)));
    // Unlike the bars, the average takes in every year: 117 words over the three months that have
    // any, which is 39.
    EXPECT_EQ(f.averageMonthlyWords, (8 + 9 + 100) / 3);

    f = read(local(2025, 1, 20));
    EXPECT_FALSE(f.monthOverMonthChange().has_value()) << "no comparison across the turn of the year";

    // The reset only drops the test's own pointer; the row stays in the context and its 7 words
    // are counted below.
    dictation(7, 5, local(2025, 4, 3)).reset();
    f = read(local(2025, 4, 15));
    // From 9 words to 7 is -22.2 %, rounded to -22.
    EXPECT_EQ(f.monthOverMonthChange(), std::pair(qint64(-22), qint64(9)));
}

TEST_F(StatsPageFiguresTest, CostsAddRecordsAndDailyAggregatesByStoredProvider)
{
    const QDateTime now = local(2025, 3, 15);
    usage(QStringLiteral("claude"), 0.004, local(2025, 3, 14));
    usage(QStringLiteral("anthropic"), 0.002, local(2025, 3, 1));
    // The same month a year earlier: it counts in the all-time cost, not in this month's 0.004 +
    // 0.002.
    usage(QStringLiteral("groq"), 0.5, local(2024, 3, 14), QStringLiteral("transcription"));
    usage(QStringLiteral("mistral ai"), 0.001, local(2025, 2, 1));
    StatsPageFigures f = read(now);
    EXPECT_TRUE(f.hasUsage);
    EXPECT_EQ(f.totalCalls, 4);
    EXPECT_DOUBLE_EQ(f.thisMonthCostUSD, 0.006);
    EXPECT_DOUBLE_EQ(f.allTimeCostUSD, 0.507);
    QStringList names;
    for (const auto& row : f.costRows)
        names << row.name;
    // Rows go from the highest cost to the lowest. They are grouped by the stored provider and not
    // by the displayed name, so "claude" and "anthropic" give two rows that both read Anthropic.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Groq"), QStringLiteral("Anthropic"), QStringLiteral("Anthropic"),
                           QStringLiteral("Mistral Ai")}));

    // The same usage folded into a day's aggregate shows the same figures.
    const auto records = context().fetch<APIUsageRecord>();
    ASSERT_TRUE(records.has_value());
    // All four records go, so the figures that follow come from the day's aggregate alone.
    for (const auto& r : *records)
        context().remove(r);
    auto day = std::make_shared<DailyUsageBucket>(2025, 3, 14);
    day->callCount = 2;
    day->costUSD = 0.006;
    // Each key is provider, model and kind; each value starts with the calls and the two token
    // counts and ends with the cost. The third line has no provider, and its 5 calls are not part
    // of the bucket's own callCount.
    StatsBuckets::encodeUsageLines(*day,
                                   {{QStringLiteral("claude|claude-haiku-4-5|ai"), {1, 100, 10, 0, 0.004}},
                                    {QStringLiteral("anthropic|claude-haiku-4-5|ai"), {1, 100, 10, 0, 0.002}},
                                    {QStringLiteral("|x|ai"), {5, 0, 0, 0, 1.0}}});
    context().insert(day);
    f = read(now);
    // Calls and cost come from the bucket's own fields, 2 and 0.006; adding up the lines would
    // give 7 and 1.006.
    EXPECT_EQ(f.totalCalls, 2);
    EXPECT_DOUBLE_EQ(f.thisMonthCostUSD, 0.006);
    EXPECT_EQ(f.costRows.size(), 2u) << "a line without a provider adds no row";
    // The carbon side does go through the lines, the one without a provider included: 1 + 1 + 5 =
    // 7.
    EXPECT_EQ(f.carbon.aiUnestimatedCalls + f.carbon.aiEstimatedCalls, 7);
}

// "Claude" becomes Anthropic whatever its case. Other names get a capital on each word and small
// letters after it, hence "Whisperkit".
TEST_F(StatsPageFiguresTest, ProviderNames)
{
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("Claude"), QStringLiteral("Anthropic")},
        {QStringLiteral("google"), QStringLiteral("Google")},
        {QStringLiteral("whisperKit"), QStringLiteral("Whisperkit")},
        {QStringLiteral("mistral ai"), QStringLiteral("Mistral Ai")},
        {QString(), QString()},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(StatsPageFigures::providerDisplayName(key), name) << key.toStdString();
}

// Two dictations that differ only in the pending mark. Both are counted, and the pending one has
// to be among those without an estimate; the loose bound leaves open whether the other one gets an
// estimate.
TEST_F(StatsPageFiguresTest, PendingDictationsAreNotEstimated)
{
    auto local1 = dictation(10, 60, local(2025, 3, 1));
    local1->transcriptionProvider = QStringLiteral("parakeet");
    local1->transcriptionModel = QStringLiteral("parakeet-tdt-0.6b-v3");
    auto pending = dictation(10, 60, local(2025, 3, 1));
    pending->transcriptionProvider = QStringLiteral("parakeet");
    pending->transcriptionModel = QStringLiteral("parakeet-tdt-0.6b-v3");
    pending->offlinePendingAt = local(2025, 3, 1);
    const StatsPageFigures f = read(local(2025, 3, 15));
    EXPECT_EQ(f.carbon.unestimatedCount + f.carbon.estimatedCount, 2);
    EXPECT_GE(f.carbon.unestimatedCount, 1);
}

} // namespace tirn

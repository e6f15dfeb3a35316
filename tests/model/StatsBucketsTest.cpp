/*
 * Pins down the stored form of period records: the text key built from a date, the identifier
 * derived from that key, and the JSON columns holding counts and usage lines. The key alone
 * decides the identifier, so two records built for one month share an id, while the JSON helpers
 * turn maps into bytes and back. An empty map is stored as an absent column, and bytes that cannot
 * be read decode to an empty map rather than an error.
 */
#include "model/StatsBuckets.h"

#include "base/Clock.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"

#include <gtest/gtest.h>

namespace tirn {

TEST(StatsBucketsTest, PeriodKeys)
{
    EXPECT_EQ(StatsBuckets::monthlyKey(2025, 3), QStringLiteral("tirn-stats-2025-03"));
    // The year is padded to four digits but not cut to four: 999 becomes 0999, and 12345 keeps its
    // five digits.
    EXPECT_EQ(StatsBuckets::monthlyKey(999, 7), QStringLiteral("tirn-stats-0999-07"));
    EXPECT_EQ(StatsBuckets::monthlyKey(12345, 12), QStringLiteral("tirn-stats-12345-12"));
    EXPECT_EQ(StatsBuckets::dailyKey(2025, 3, 5), QStringLiteral("tirn-usage-2025-03-05"));
}

TEST(StatsBucketsTest, BucketIdentifierIsTheVersion5UuidOfTheKey)
{
    const QUuid id = StatsBuckets::bucketID(QStringLiteral("tirn-stats-2025-03"));
    // The same name space as a standard version-5 routine given the prefix's sixteen bytes.
    const QUuid ns = QUuid::fromRfc4122(QByteArray("tirn.buckets.v1|"));
    EXPECT_EQ(id, QUuid::createUuidV5(ns, QStringLiteral("tirn-stats-2025-03")));
    EXPECT_EQ(id, StatsBuckets::bucketID(QStringLiteral("tirn-stats-2025-03")));
    EXPECT_NE(id, StatsBuckets::bucketID(QStringLiteral("tirn-usage-2025-03-01")));
    const QString text = id.toString(QUuid::WithoutBraces).toUpper().remove(u'-');
    // Of the 32 hex digits left without hyphens, index 12 is the version digit and index 16
    // carries the variant bits, which leave 8, 9, A or B.
    EXPECT_EQ(text[12], u'5');
    EXPECT_TRUE(QStringLiteral("89AB").contains(text[16]));
}

TEST(StatsBucketsTest, NewRecordsCarryTheirPeriodIdentity)
{
    const QDateTime now(QDate(2025, 3, 9), QTime(8, 0), Qt::UTC);
    // The clock is frozen so that updatedAt can be compared exactly. The override is global, so it
    // is cleared once the records are built.
    Clock::setOverride([now] { return now; });
    const MonthlyStatsBucket a(2025, 3), b(2025, 3);
    const DailyUsageBucket d(2025, 3, 5);
    Clock::clearOverride();
    EXPECT_EQ(a.id, StatsBuckets::bucketID(QStringLiteral("tirn-stats-2025-03")));
    EXPECT_EQ(a.id, b.id);
    // Records of one period share their id but not their salt, so the salt can still tell two
    // copies apart.
    EXPECT_NE(a.dedupSalt, b.dedupSalt);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.durationSeconds, 0);
    EXPECT_FALSE(a.longestDate || a.modeCountsJSON || a.categoryCountsJSON || a.weekdayCountsJSON);
    EXPECT_EQ(a.updatedAt, now);
    EXPECT_EQ(d.id, StatsBuckets::bucketID(QStringLiteral("tirn-usage-2025-03-05")));
    EXPECT_EQ(d.day, 5);
    EXPECT_FALSE(d.byModelJSON.has_value());
}

TEST(StatsBucketsTest, CountMaps)
{
    EXPECT_FALSE(StatsBuckets::encodeCounts({}).has_value());
    // Names come out in sorted order whatever order they were given in, so equal maps give equal
    // bytes.
    EXPECT_EQ(StatsBuckets::encodeCounts({{QStringLiteral("b"), 2}, {QStringLiteral("a"), 10}}),
              QByteArray(R"({"a":10,"b":2})"));
    struct Case {
        const char* label;
        std::optional<QByteArray> bytes;
        QMap<QString, qint64> expected;
    };
    // One value that is not an integer empties the whole result, even beside a good entry. The
    // large case is 2^53 + 1, which would come back as 9007199254740992 if it passed through a
    // double.
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"empty object", QByteArray("{}"), {}},
        {"broken", QByteArray("{\"a\":"), {}},
        {"array", QByteArray("[1]"), {}},
        {"fraction makes all empty", QByteArray(R"({"a":1,"b":2.5})"), {}},
        {"string makes all empty", QByteArray(R"({"a":1,"b":"2"})"), {}},
        {"good", QByteArray(R"({"Défaut":3,"x":0})"), {{QStringLiteral("Défaut"), 3}, {QStringLiteral("x"), 0}}},
        {"large", QByteArray(R"({"n":9007199254740993})"), {{QStringLiteral("n"), 9007199254740993LL}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatsBuckets::decodeCounts(c.bytes), c.expected) << c.label;
}

TEST(StatsBucketsTest, WeekdayMapSkipsNamesThatAreNotIntegers)
{
    MonthlyStatsBucket m;
    // Here a bad name drops just its own entry. "+3" parses as 3, while the twenty nines exceed 64
    // bits and are skipped.
    m.weekdayCountsJSON = QByteArray(R"({"2":4,"+3":5,"x":6,"":7,"-":8,"99999999999999999999":9})");
    const QMap<qint64, qint64> expected{{2, 4}, {3, 5}};
    EXPECT_EQ(m.weekdayCounts(), expected);
    // Writing the decoded map back normalises the names: "+3" is stored as "3".
    m.setWeekdayCounts(m.weekdayCounts());
    EXPECT_EQ(m.weekdayCountsJSON, QByteArray(R"({"2":4,"3":5})"));
    m.setWeekdayCounts({});
    EXPECT_FALSE(m.weekdayCountsJSON.has_value());
}

TEST(StatsBucketsTest, UsageLineMaps)
{
    DailyUsageBucket d;
    StatsBuckets::encodeUsageLines(d,
                                   {{QStringLiteral("openai|gpt|llm"), UsageLine{3, 10, 20, 1.5, 0.2}},
                                    {QStringLiteral("groq|w|stt"), UsageLine{1, 0, 0, 30, 0.01}}});
    ASSERT_TRUE(d.byModelJSON.has_value());
    // Keys are sorted at both levels, so groq precedes openai and audioSeconds comes first within
    // a line.
    EXPECT_TRUE(d.byModelJSON->startsWith(
        R"({"groq|w|stt":{"audioSeconds":30,"calls":1,"costUSD":0.01,"inputTokens":0,"outputTokens":0},)"))
        << d.byModelJSON->constData();
    const auto lines = StatsBuckets::decodeUsageLines(d);
    EXPECT_EQ(lines.value(QStringLiteral("openai|gpt|llm")), (UsageLine{3, 10, 20, 1.5, 0.2}));

    // costUSD is missing here, and a line lacking a field makes the whole map empty.
    d.byModelJSON = QByteArray(R"({"a":{"calls":1,"inputTokens":0,"outputTokens":0,"audioSeconds":0}})");
    EXPECT_TRUE(StatsBuckets::decodeUsageLines(d).isEmpty());
    d.byModelJSON =
        QByteArray(R"({"a":{"calls":1,"inputTokens":0,"outputTokens":0,"audioSeconds":0,"costUSD":1,"extra":true}})");
    // An unknown field is ignored, so a line with additions still decodes.
    EXPECT_EQ(StatsBuckets::decodeUsageLines(d).size(), 1);
    d.byModelJSON = QByteArray(R"({"a":{"calls":1.5,"inputTokens":0,"outputTokens":0,"audioSeconds":0,"costUSD":1}})");
    EXPECT_TRUE(StatsBuckets::decodeUsageLines(d).isEmpty());
    StatsBuckets::encodeUsageLines(d, {});
    EXPECT_FALSE(d.byModelJSON.has_value());
}

} // namespace tirn

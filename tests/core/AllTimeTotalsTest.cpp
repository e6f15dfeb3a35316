#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/BackupStats.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/null/NullWidgetCenter.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QString kSnapshotKey = QString::fromLatin1(StatsSnapshot::snapshotKey);

class AllTimeTotalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto container = ModelContainer::open(
            {StoreConfiguration{QStringLiteral("totals"),
                                QDir(AppPaths::appSupportDir()).filePath("totals.store"),
                                {&Transcription::recordType(), &APIUsageRecord::recordType(),
                                 &MonthlyStatsBucket::recordType(), &DailyUsageBucket::recordType()},
                                {}}});
        ASSERT_TRUE(container.has_value());
        m_container = *container;
        m_widgets = std::make_shared<NullWidgetCenter>();
        WidgetCenter::setShared(m_widgets);
        setNow(QDateTime(QDate(2026, 5, 14), QTime(12, 0), Qt::UTC));
        m_conn = QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted,
                                  [this](const QString& name, const QVariantMap&) {
                                      if (name == NotificationCenter::dictatedWordsBestDidRise)
                                          ++m_bestRises;
                                  });
    }
    void TearDown() override
    {
        QObject::disconnect(m_conn);
        WidgetCenter::setShared(nullptr);
        Clock::clearOverride();
    }

    void setNow(const QDateTime& now)
    {
        Clock::setOverride([now] { return now; });
    }
    ModelContext& context() { return m_container->mainContext(); }

    std::shared_ptr<Transcription> dictation(const QString& text, double duration, const QDateTime& createdAt,
                                             std::optional<QUuid> id = std::nullopt)
    {
        auto t = std::make_shared<Transcription>();
        t->text = text;
        t->duration = duration;
        t->createdAt = createdAt;
        if (id)
            t->id = *id;
        context().insert(t);
        return t;
    }
    std::shared_ptr<APIUsageRecord> usage(double cost, const QDateTime& date)
    {
        auto r = std::make_shared<APIUsageRecord>();
        r->costUSD = cost;
        r->date = date;
        context().insert(r);
        return r;
    }
    void save() { ASSERT_TRUE(context().save().has_value()); }

    static QString words(int n)
    {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << QStringLiteral("mot");
        return list.join(QLatin1Char(' '));
    }
    std::optional<QByteArray> storedSnapshot() { return SettingsSuite::group()->data(kSnapshotKey); }

    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<NullWidgetCenter> m_widgets;
    QMetaObject::Connection m_conn;
    int m_bestRises = 0;
};

} // namespace

TEST_F(AllTimeTotalsTest, EmptyStoreWritesNothing)
{
    EXPECT_EQ(BackupStats::compute(context()), BackupStats{});
    StatsSnapshot::refresh(context());
    EXPECT_FALSE(storedSnapshot());
    EXPECT_FALSE(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest));
    EXPECT_EQ(m_bestRises, 0);
    EXPECT_EQ(m_widgets->reloadCount(), 0);
    EXPECT_EQ(StatsSnapshot::load(), StatsSnapshot::empty());
    EXPECT_EQ(StatsSnapshot::load().generatedAt, StatsSnapshot::distantPast());
}

TEST_F(AllTimeTotalsTest, RefreshWritesTheSnapshotOnlyWhenTotalsChange)
{
    const QDateTime now(QDate(2026, 5, 14), QTime(12, 0, 30, 500), Qt::UTC);
    setNow(now);
    dictation(words(76), 60, now.addDays(-1));
    usage(0.25, now.addDays(-2));
    save();
    StatsSnapshot::saveRank(42, true);
    ASSERT_EQ(m_widgets->reloadCount(), 1);

    StatsSnapshot::refresh(context());
    EXPECT_EQ(m_widgets->reloadCount(), 2);
    const auto bytes = storedSnapshot();
    ASSERT_TRUE(bytes);
    const QJsonObject o = QJsonDocument::fromJson(*bytes).object();
    EXPECT_DOUBLE_EQ(o.value("generatedAt").toDouble(), double(now.toMSecsSinceEpoch()) / 1000 - 978307200.0);
    EXPECT_EQ(o.value("totalWords").toInteger(), 76);
    EXPECT_EQ(o.value("totalCount").toInteger(), 1);
    EXPECT_DOUBLE_EQ(o.value("timeSavedSeconds").toDouble(), 120 - 60);
    EXPECT_DOUBLE_EQ(o.value("averageWordsPerMinute").toDouble(), 76);
    EXPECT_DOUBLE_EQ(o.value("allTimeCostUSD").toDouble(), 0.25);
    EXPECT_EQ(o.value("worldRank").toInteger(), 42);
    EXPECT_EQ(o.value("worldRankIsCapped").toBool(), true);

    const StatsSnapshot loaded = StatsSnapshot::load();
    EXPECT_EQ(loaded.generatedAt, now);
    EXPECT_EQ(loaded.worldRank, 42);

    setNow(now.addSecs(3600));
    StatsSnapshot::refresh(context());
    EXPECT_EQ(storedSnapshot(), bytes);
    EXPECT_EQ(m_widgets->reloadCount(), 2);
}

TEST_F(AllTimeTotalsTest, SnapshotJson)
{
    StatsSnapshot s = StatsSnapshot::empty();
    s.totalWords = 5;
    s.generatedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QJsonObject o = QJsonDocument::fromJson(s.toJson()).object();
    EXPECT_EQ(o.value("generatedAt").toDouble(), 0.0);
    EXPECT_FALSE(o.contains("worldRank"));
    EXPECT_FALSE(o.contains("worldRankIsCapped"));
    EXPECT_EQ(StatsSnapshot::fromJson(s.toJson()), s);

    QJsonObject missing = o;
    missing.remove("allTimeCostUSD");
    EXPECT_FALSE(StatsSnapshot::fromJson(QJsonDocument(missing).toJson()));
    SettingsSuite::group()->setData(kSnapshotKey, QJsonDocument(missing).toJson());
    EXPECT_EQ(StatsSnapshot::load(), StatsSnapshot::empty());
    SettingsSuite::group()->setData(kSnapshotKey, QByteArray("not json"));
    EXPECT_EQ(StatsSnapshot::load(), StatsSnapshot::empty());
}

TEST_F(AllTimeTotalsTest, WidgetLayouts)
{
    EXPECT_TRUE(loadWidgetLayouts().isEmpty());
    EXPECT_FALSE(widgetLayoutsUpdatedAt());
    const WidgetLayouts layouts{{"small", {"words", "streak"}}, {"large", {}}};
    const QDateTime at(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
    saveWidgetLayouts(layouts, at);
    EXPECT_EQ(loadWidgetLayouts(), layouts);
    EXPECT_EQ(widgetLayoutsUpdatedAt(), at);
    EXPECT_EQ(m_widgets->reloadCount(), 1);

    const auto group = *SettingsSuite::group();
    group.setReal(StatsSnapshot::layoutsUpdatedAtKey, 0);
    EXPECT_FALSE(widgetLayoutsUpdatedAt());
    group.setData(StatsSnapshot::layoutsKey, QByteArray(R"({"small":["words",3]})"));
    EXPECT_TRUE(loadWidgetLayouts().isEmpty());
}

TEST_F(AllTimeTotalsTest, DuplicatedIdentifiersCountOnce)
{
    const QDateTime when = Clock::now().addDays(-40);
    const QUuid shared = QUuid::createUuid();
    dictation(words(80), 10, when, shared);
    dictation(words(120), 20, when, shared);
    // Equal measures: the row met first stays (told apart by its duration).
    const QUuid tie = QUuid::createUuid();
    dictation(words(5), 30, when, tie);
    dictation(words(5), 999, when, tie);
    auto bucket = std::make_shared<MonthlyStatsBucket>(2025, 1);
    bucket->count = 3;
    bucket->words = 300;
    auto copy = std::make_shared<MonthlyStatsBucket>(2025, 1);
    copy->count = 2;
    copy->words = 200;
    context().insert(copy);
    context().insert(bucket);
    const QUuid usageID = QUuid::createUuid();
    usage(0.5, when)->id = usageID;
    usage(0.75, when)->id = usageID;
    auto day = std::make_shared<DailyUsageBucket>(2025, 1, 3);
    day->costUSD = 1.0;
    auto dayCopy = std::make_shared<DailyUsageBucket>(2025, 1, 3);
    dayCopy->costUSD = 0.5;
    context().insert(day);
    context().insert(dayCopy);
    save();

    const BackupStats s = BackupStats::compute(context());
    EXPECT_EQ(s.totalCount, 2 + 3);
    EXPECT_EQ(s.totalWords, 120 + 5 + 300);
    EXPECT_DOUBLE_EQ(s.allTimeCostUSD, 0.75 + 1.0);
    EXPECT_DOUBLE_EQ(s.averageWordsPerMinute, double(425) / ((20 + 30) / 60.0));
}

TEST_F(AllTimeTotalsTest, CountsOfOneDictation)
{
    const QDateTime when = Clock::now();
    auto frozen = dictation(words(7), 0, when);
    frozen->storedWordCount = 0;
    frozen->storedCharCount = 3;
    auto layered = dictation(QStringLiteral("texte final"), 0, when);
    layered->rawWhisperText = QStringLiteral(" un deux\u2028trois ");
    layered->aiFixCount = 2;
    save();
    const BackupStats s = BackupStats::compute(context());
    EXPECT_EQ(s.totalWords, 0 + 3);
    EXPECT_EQ(s.totalKeystrokesSaved, 3 + 15);
    EXPECT_EQ(s.totalAIFixes, 2);
    EXPECT_DOUBLE_EQ(s.averageWordsPerMinute, 0);
    EXPECT_DOUBLE_EQ(s.timeSavedSeconds, 3.0 / 38 * 60);

    dictation(words(1), 600, when);
    save();
    EXPECT_DOUBLE_EQ(BackupStats::compute(context()).timeSavedSeconds, 0);
}

TEST_F(AllTimeTotalsTest, MonthFollowsTheLocalTimeZone)
{
    ::setenv("TZ", "America/Toronto", 1);
    ::tzset();
    // 00:30 on 1 March in Toronto.
    setNow(QDateTime(QDate(2026, 3, 1), QTime(5, 30), Qt::UTC));
    dictation(words(10), 1, QDateTime(QDate(2026, 3, 1), QTime(4, 59), Qt::UTC)); // 23:59 on 28 February
    dictation(words(3), 1, QDateTime(QDate(2026, 3, 1), QTime(5, 10), Qt::UTC));
    usage(2.0, QDateTime(QDate(2026, 3, 1), QTime(4, 0), Qt::UTC));
    usage(0.5, QDateTime(QDate(2026, 3, 1), QTime(5, 15), Qt::UTC));
    auto thisMonth = std::make_shared<MonthlyStatsBucket>(2026, 3);
    thisMonth->words = 100;
    auto lastYear = std::make_shared<MonthlyStatsBucket>(2025, 3);
    lastYear->words = 1000;
    context().insert(thisMonth);
    context().insert(lastYear);
    auto dayThisMonth = std::make_shared<DailyUsageBucket>(2026, 3, 1);
    dayThisMonth->costUSD = 0.25;
    auto dayLastYear = std::make_shared<DailyUsageBucket>(2025, 3, 1);
    dayLastYear->costUSD = 4.0;
    context().insert(dayThisMonth);
    context().insert(dayLastYear);
    save();

    const BackupStats s = BackupStats::compute(context());
    EXPECT_EQ(s.thisMonthWords, 3 + 100);
    EXPECT_DOUBLE_EQ(s.thisMonthCostUSD, 0.5 + 0.25);
    EXPECT_EQ(s.totalWords, 10 + 3 + 100 + 1000);
    EXPECT_DOUBLE_EQ(s.allTimeCostUSD, 2.0 + 0.5 + 0.25 + 4.0);
}

TEST_F(AllTimeTotalsTest, BestWordTotalNeverDrops)
{
    auto first = dictation(words(100), 10, Clock::now());
    save();
    StatsSnapshot::refresh(context());
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest), 100);
    EXPECT_EQ(m_bestRises, 1);

    StatsSnapshot::refresh(context());
    EXPECT_EQ(m_bestRises, 1);

    context().remove(first);
    dictation(words(60), 10, Clock::now());
    save();
    StatsSnapshot::refresh(context());
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest), 100);
    EXPECT_EQ(StatsSnapshot::load().totalWords, 60);
    EXPECT_EQ(m_bestRises, 1);

    dictation(words(40), 10, Clock::now());
    save();
    StatsSnapshot::refresh(context());
    EXPECT_EQ(m_bestRises, 1);
    dictation(words(2), 10, Clock::now());
    save();
    StatsSnapshot::refresh(context());
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest), 102);
    EXPECT_EQ(m_bestRises, 2);
}

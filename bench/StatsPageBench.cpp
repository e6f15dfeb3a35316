// The statistics page over a long-used history: 100,000 dictations, 24 monthly and 700 daily
// aggregates. How long after opening the page its figures show, how long after a dictation
// saved elsewhere, and the longest time the interface could not repaint meanwhile (beside the
// longest an idle event loop waits on this machine). The page opens from a window already on
// screen, as it does in the application: a window with a text is drawn first, so that the
// process's own first loading of fonts and style is not counted.
#include "base/Clock.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/StatsBuckets.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "stats/StatsPageLoader.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"
#include "ui/stats/StatsView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace tirn {

TEST(StatsPageBench, FiguresAtAHundredThousandDictations)
{
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    ASSERT_TRUE(bench::insertSampleDictations(context, 100000));
    const QDate today = Clock::now().date();
    for (int i = 0; i < 24; ++i) {
        const QDate month = today.addMonths(-40 + i);
        auto bucket = std::make_shared<MonthlyStatsBucket>(month.year(), month.month());
        bucket->count = 300;
        bucket->words = 9000;
        bucket->modeCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("Normal"), 300}});
        bucket->weekdayCountsJSON = StatsBuckets::encodeCounts({{QStringLiteral("2"), 300}});
        context.insert(bucket);
    }
    for (int i = 0; i < 700; ++i) {
        const QDate day = today.addDays(-40 - i);
        auto bucket = std::make_shared<DailyUsageBucket>(day.year(), day.month(), day.day());
        bucket->callCount = 12;
        bucket->costUSD = 0.05;
        StatsBuckets::encodeUsageLines(
            *bucket,
            {{QStringLiteral("claude|claude-haiku-4-5|ai"), {6, 6000, 600, 0, 0.03}},
             {QStringLiteral("groq|whisper-large-v3-turbo|transcription"), {6, 0, 0, 90, 0.02}}});
        context.insert(bucket);
    }
    ASSERT_TRUE(context.save().has_value());

    QLabel window(QStringLiteral("Tirn"));
    window.show();
    ASSERT_TRUE(test::spinUntil([&] { return window.isVisible(); }, std::chrono::seconds(5)));
    window.repaint();
    bench::note(QStringLiteral("stats100000.idleLoopLongestStall"), bench::idleLoopLongestStall(),
                QStringLiteral("ms"));

    const int runs = bench::runCount(5);
    bench::Samples opening;
    bench::Samples afterSave;
    double openingStall = 0;
    double followStall = 0;
    for (int r = 0; r < runs; ++r) {
        bench::EventLoopStallProbe probe;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        StatsView view(&context, nullptr);
        view.resize(900, 1200);
        view.show();
        ASSERT_TRUE(test::spinUntil([&] { return view.figures().has_value(); }, std::chrono::seconds(30)));
        opening.add(double(clock.nsecsElapsed()) / 1e6);

        openingStall = std::max(openingStall, probe.stop());

        // The save is the dictation's, not the page's: the watch starts once it is written.
        const qint64 before = view.figures()->records.totalCount;
        auto more = bench::sampleDictation(r, Clock::now());
        context.insert(more);
        ASSERT_TRUE(context.save().has_value());
        probe.start();
        clock.restart();
        ASSERT_TRUE(
            test::spinUntil([&] { return view.figures()->records.totalCount > before && view.loader().isIdle(); },
                            std::chrono::seconds(30)));
        afterSave.add(double(clock.nsecsElapsed()) / 1e6);
        followStall = std::max(followStall, probe.stop());
    }
    bench::report(QStringLiteral("stats100000.figuresAfterOpening"), opening);
    bench::report(QStringLiteral("stats100000.figuresAfterSave"), afterSave);
    bench::noteStall(QStringLiteral("stats100000.longestStallWhileOpening"), openingStall);
    bench::noteStall(QStringLiteral("stats100000.longestStallWhileFollowingASave"), followStall);
    EXPECT_LT(openingStall, bench::stallGoalMs);
}

} // namespace tirn

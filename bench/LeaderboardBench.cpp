// The leaderboard's word total over a long-used history (100,000 dictations): read on a
// worker at every refresh, while the main thread keeps turning.
#include "base/Clock.h"
#include "core/BackupStats.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"

#include <QFile>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace tirn {

TEST(LeaderboardBench, WordTotalOfAHundredThousandDictations)
{
    const std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    ASSERT_TRUE(bench::insertSampleDictations(container->mainContext(), 100000));
    // QtConcurrent::run copies its arguments, so the worker gets its own list of store
    // configurations and no object of the main thread's context.
    const std::vector<StoreConfiguration> store = container->configurations();

    bench::Samples stalls;
    qint64 words = 0;
    const bench::Samples totals = bench::measure(bench::runCount(9), [&] {
        bench::EventLoopStallProbe probe;
        probe.start();
        QFuture<std::optional<BackupStats>> reading = QtConcurrent::run(&BackupStats::readStored, store, Clock::now());
        // Turning the event loop here lets the probe see stalls while the worker reads. After 60 s
        // the wait gives up, and result() then blocks this thread until the read ends.
        test::spinUntil([&reading] { return reading.isFinished(); }, std::chrono::seconds(60));
        const std::optional<BackupStats> stats = reading.result();
        stalls.add(probe.stop());
        // A failed read gives -1, which the check for a positive total rejects; only the last
        // run's value is kept.
        words = stats ? stats->totalWords : -1;
    });
    bench::report(QStringLiteral("leaderboard.wordTotal100000"), totals);
    bench::report(QStringLiteral("leaderboard.wordTotal100000.mainThreadStall"), stalls);
    EXPECT_GT(words, 0);
    // The median forgives a few slow reads, four out of nine for instance, whereas a single stall
    // of 50 ms or more in one run fails the test.
    EXPECT_LT(totals.median(), 1000.0);
    EXPECT_LT(stalls.max(), 50.0);
}

} // namespace tirn

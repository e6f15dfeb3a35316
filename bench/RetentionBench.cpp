// Choosing a seven-day retention over a long history: 100,000 dictations, all older than the
// seven days, emptied at once. The longest the main thread stood still meanwhile, and how
// long the purge took.
#include "base/Clock.h"
#include "core/SharedDefaults.h"
#include "dictation/RetentionPurge.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"

#include <QElapsedTimer>
#include <QFile>

#include <type_traits>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int dictationCount = 100000;

// The purge as the settings start it, to its end.
template <typename Context>
void purgeToTheEnd(Context& context)
{
    if constexpr (std::is_void_v<decltype(purgeExpired(context))>)
        purgeExpired(context);
    else
        test::await(purgeExpired(context));
}

} // namespace

TEST(RetentionBench, SevenDaysOverAHundredThousandExpiredDictations)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    auto container = ModelStore::makeCloudContainer().value();
    ModelContext& context = container->mainContext();
    // Seeded as if the history had ended eight days ago: every dictation is past the seven days.
    const QDateTime eightDaysAgo = Clock::now().addDays(-8);
    Clock::setOverride([eightDaysAgo] { return eightDaysAgo; });
    ASSERT_TRUE(bench::insertSampleDictations(context, dictationCount));
    Clock::clearOverride();
    FetchDescriptor<Transcription> live;
    live.where = {ColumnMatch::isNull(QStringLiteral("purgedAt"))};
    const qsizetype due = context.fetchCount(live).value();

    // The same watch over an idle event loop first: what the machine alone costs the thread
    // (a processor shared with other work), to read the purge's figure against.
    bench::note(QStringLiteral("retention.7days.100000.idleLoopLongestStall"), bench::idleLoopLongestStall(),
                QStringLiteral("ms"));

    SharedDefaults::setInteger(7, SharedDefaultsKey::dictationRetentionDays);
    bench::EventLoopStallProbe probe;
    QElapsedTimer timer;
    timer.start();
    probe.start();
    purgeToTheEnd(context);
    const double stall = probe.stop();
    const double wall = double(timer.elapsed());
    const qsizetype left = context.fetchCount(live).value();

    const std::vector<StoreConfiguration> files = container->configurations();
    container.reset();
    for (const auto& config : files) {
        for (const QString& file : ModelContainer::storeFiles(config.filePath))
            QFile::remove(file);
    }
    EXPECT_EQ(left, 0);
    bench::note(QStringLiteral("retention.7days.100000.purged"), double(due - left), QStringLiteral("rows"));
    bench::note(QStringLiteral("retention.7days.100000.wall"), wall, QStringLiteral("ms"));
    bench::noteStall(QStringLiteral("retention.7days.100000.longestStall"), stall);
    EXPECT_LT(stall, bench::stallGoalMs);
}

} // namespace tirn

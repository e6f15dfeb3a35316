// The export of a large history: the store read on a worker, page by page, and the document
// written to a file, while the main thread keeps turning.
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "model/APIUsageRecord.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tirn {

namespace {

constexpr int dictationCount = 100000;

// CPU seconds the process has used (user and system, every thread).
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

TEST(ExportBench, HundredThousandDictations)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    auto opened = ModelStore::makeCloudContainer();
    ASSERT_TRUE(opened.has_value());
    std::shared_ptr<ModelContainer> container = *opened;
    ModelContext& context = container->mainContext();
    ASSERT_TRUE(bench::insertSampleDictations(context, dictationCount));
    // A billed call for every other dictation.
    const QDateTime now = Clock::now();
    for (int i = 0; i < dictationCount / 2; ++i) {
        auto usage = std::make_shared<APIUsageRecord>();
        usage->date = now.addSecs(-i * 600);
        usage->providerRaw = QStringLiteral("groq");
        usage->model = QStringLiteral("whisper-large-v3-turbo");
        usage->kindRaw = APIUsageRecord::transcriptionKind();
        usage->audioSeconds = 12.5;
        usage->costUSD = 0.0001;
        context.insert(usage);
    }
    ASSERT_TRUE(context.save().has_value());

    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("tirn-donnees.json"));
    // Per export: freed memory that the allocator keeps for the next run is not growth.
    double runStart = 0, runPeak = 0;
    bench::Samples growth;
    double longestStall = 0;
    bench::EventLoopStallProbe probe;
    QTimer memoryWatch;
    QObject::connect(&memoryWatch, &QTimer::timeout, [&] { runPeak = std::max(runPeak, bench::residentMiB()); });
    bool ok = true;
    bench::Samples cpu;
    const bench::Samples samples = bench::measure(bench::runCount(3), [&] {
        const double cpuBefore = cpuSeconds();
        runStart = runPeak = bench::residentMiB();
        probe.start();
        memoryWatch.start(20);
        const auto exported = test::await(DataBackup::exportToFile(*container, path));
        if (!exported)
            ADD_FAILURE() << exported.error().localizedDescription().toStdString();
        ok = ok && exported.has_value();
        memoryWatch.stop();
        growth.add(runPeak - runStart);
        longestStall = std::max(longestStall, probe.stop());
        cpu.add((cpuSeconds() - cpuBefore) * 1000.0);
    });
    ASSERT_TRUE(ok);
    bench::report(QStringLiteral("export.100000.file"), samples);
    // On a busy machine the wall time waits for a processor; the work itself is this.
    bench::report(QStringLiteral("export.100000.cpu"), cpu);
    bench::note(QStringLiteral("export.100000.documentMiB"), double(QFileInfo(path).size()) / (1024.0 * 1024.0),
                QStringLiteral("MiB"));
    bench::report(QStringLiteral("export.100000.residentGrowth"), growth, QStringLiteral("MiB"));
    bench::note(QStringLiteral("export.100000.longestMainThreadStall"), longestStall, QStringLiteral("ms"));
    EXPECT_LT(samples.median(), 3000.0);
    // The document is written as it is read: far less than the document itself stays in memory.
    EXPECT_LT(growth.max(), double(QFileInfo(path).size()) / (1024.0 * 1024.0) / 2);
    EXPECT_LT(longestStall, 100.0);
}

} // namespace tirn

// The import of a large history: its own export, once into an empty store and once more into
// the store that already holds everything (where it must create nothing).
#include "support/BenchStats.h"
#include "support/SampleDictations.h"

#include "backup/DataBackup.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/Transcription.h"
#include "platform/null/NullWidgetCenter.h"

#include <QElapsedTimer>
#include <QFile>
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
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void removeStoreFiles(const std::vector<StoreConfiguration>& configurations)
{
    for (const auto& config : configurations) {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(config.filePath + QString::fromLatin1(suffix));
    }
}

} // namespace

TEST(ImportBench, HundredThousandDictations)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    QByteArray document;
    std::vector<StoreConfiguration> configurations;
    {
        auto source = ModelStore::makeCloudContainer().value();
        QElapsedTimer seeding;
        seeding.start();
        ASSERT_TRUE(bench::insertSampleDictations(source->mainContext(), dictationCount));
        // What the store itself takes to write as many rows, for comparison.
        bench::note(QStringLiteral("import.100000.seedingForComparison"), double(seeding.elapsed()), QStringLiteral("ms"));
        document = DataBackup::encode(DataBackup::makePayload(source->mainContext())).value();
        configurations = source->configurations();
    }
    removeStoreFiles(configurations);

    auto container = ModelStore::makeCloudContainer().value();
    ModelContext& context = container->mainContext();
    QElapsedTimer timer;
    timer.start();
    double cpuBefore = cpuSeconds();
    const auto decoded = DataBackup::decode(document);
    const double decoding = double(timer.elapsed());
    ASSERT_TRUE(decoded.has_value());
    timer.restart();
    const auto first = DataBackup::apply(*decoded, context);
    const double intoEmpty = decoding + double(timer.elapsed());
    const double intoEmptyCpu = (cpuSeconds() - cpuBefore) * 1000.0;
    ASSERT_TRUE(first.has_value()) << first.error().localizedDescription().toStdString();
    EXPECT_EQ(first->transcriptions, dictationCount);

    timer.restart();
    cpuBefore = cpuSeconds();
    const auto second = DataBackup::importData(document, context);
    const double again = double(timer.elapsed());
    const double againCpu = (cpuSeconds() - cpuBefore) * 1000.0;
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->total(), 0);
    EXPECT_EQ(context.fetchCount<Transcription>().value(), dictationCount);

    bench::note(QStringLiteral("import.100000.documentMiB"), double(document.size()) / (1024.0 * 1024.0), QStringLiteral("MiB"));
    bench::note(QStringLiteral("import.100000.decoding"), decoding, QStringLiteral("ms"));
    bench::note(QStringLiteral("import.100000.intoEmptyStore"), intoEmpty, QStringLiteral("ms"));
    bench::note(QStringLiteral("import.100000.again"), again, QStringLiteral("ms"));
    // On a busy machine the wall time waits for a processor; the work itself is this.
    bench::note(QStringLiteral("import.100000.intoEmptyStore.cpu"), intoEmptyCpu, QStringLiteral("ms"));
    bench::note(QStringLiteral("import.100000.again.cpu"), againCpu, QStringLiteral("ms"));
    EXPECT_LT(intoEmptyCpu, 10000.0);
    EXPECT_LT(againCpu, 5000.0);
}

} // namespace tirn

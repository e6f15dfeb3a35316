// The import of a large history: its own export, once into an empty store and once more into
// the store that already holds everything (where it must create nothing).
#include "backup/DataBackup.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/OneProcessor.h"
#include "support/SampleDictations.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>

#include <functional>

#include <gtest/gtest.h>
#include <malloc.h>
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

void removeStoreFiles(const std::vector<StoreConfiguration>& configurations)
{
    for (const auto& config : configurations) {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(config.filePath + QString::fromLatin1(suffix));
    }
}

// Fills a store with the dictations of one sample history.
using Seeding = std::function<bool(ModelContext&)>;

Seeding shortTexts(int count)
{
    return [count](ModelContext& context) { return bench::insertSampleDictations(context, count); };
}

// Every text 300 to `longest` characters, each with the layers a real dictation keeps.
Seeding longTexts(int count, int longest)
{
    return
        [count, longest](ModelContext& context) { return bench::insertLongSampleDictations(context, count, longest); };
}

// The document of the seeded history, written to `path`; the source store is removed.
qint64 writeSampleDocument(const QString& path, const Seeding& seed)
{
    std::vector<StoreConfiguration> configurations;
    {
        auto source = ModelStore::makeCloudContainer().value();
        if (!seed(source->mainContext()))
            return -1;
        const QByteArray document = DataBackup::encode(DataBackup::makePayload(source->mainContext())).value();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
            return -1;
        configurations = source->configurations();
    }
    removeStoreFiles(configurations);
    return QFile(path).size();
}

struct FileImportFigures {
    double fileMiB = 0;
    double wall = 0;
    double stall = 0;
    double peakAboveBaseline = 0;
};

// Imports a file of `count` dictations seeded by `seed` as the settings do, watching the event
// loop (and repainting meanwhile when `repaint` is given).
FileImportFigures importFileWatched(bench::RepaintLoad* repaint, int count = dictationCount,
                                    const Seeding& seed = shortTexts(dictationCount))
{
    FileImportFigures figures;
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("tirn-import-bench.json"));
    const qint64 fileBytes = writeSampleDocument(path, seed);
    EXPECT_GT(fileBytes, 0);
    if (fileBytes <= 0)
        return figures;
    figures.fileMiB = double(fileBytes) / (1024.0 * 1024.0);

    auto container = ModelStore::makeCloudContainer().value();
    ModelContext& context = container->mainContext();
    malloc_trim(0);
    const double baseline = bench::residentMiB();
    double peak = baseline;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, bench::residentMiB()); });
    bench::EventLoopStallProbe probe;
    QElapsedTimer timer;
    timer.start();
    sampler.start();
    if (repaint)
        repaint->start();
    probe.start();
    const auto summary = test::await(DataBackup::importFile(path, context));
    figures.stall = probe.stop();
    if (repaint)
        repaint->stop();
    sampler.stop();
    peak = std::max(peak, bench::residentMiB());
    figures.wall = double(timer.elapsed());
    figures.peakAboveBaseline = peak - baseline;
    QFile::remove(path);
    const std::vector<StoreConfiguration> imported = container->configurations();
    container.reset();
    removeStoreFiles(imported);
    EXPECT_TRUE(summary.has_value()) << summary.error().localizedDescription().toStdString();
    if (summary) {
        EXPECT_EQ(summary->transcriptions, count);
    }
    return figures;
}

// The figures of one file import, under `prefix`; the memory it took against the file's size.
void noteFileImport(const QString& prefix, const FileImportFigures& figures)
{
    ASSERT_GT(figures.fileMiB, 0.0);
    bench::note(prefix + QStringLiteral(".fileMiB"), figures.fileMiB, QStringLiteral("MiB"));
    bench::note(prefix + QStringLiteral(".wall"), figures.wall, QStringLiteral("ms"));
    bench::note(prefix + QStringLiteral(".longestStall"), figures.stall, QStringLiteral("ms"));
    bench::note(prefix + QStringLiteral(".peakAboveBaseline"), figures.peakAboveBaseline, QStringLiteral("MiB"));
    bench::note(prefix + QStringLiteral(".peakPerFileSize"), figures.peakAboveBaseline / figures.fileMiB,
                QStringLiteral("x"));
    // The import takes at most three times the file, whatever the length of its texts.
    EXPECT_LT(figures.peakAboveBaseline / figures.fileMiB, 3.0);
}

} // namespace

// The same import on a machine with one processor, while the window repaints: the longest the
// event loop stood still. Work of the import that waited in Qt's shared pool would hold every
// repaint (and the window) until the import's end.
TEST(ImportBench, HundredThousandDictationsFromAFileOnOneProcessor)
{
    ASSERT_TRUE(bench::keepToOneProcessor());
    bench::RepaintLoad repaint;
    const FileImportFigures figures = importFileWatched(&repaint);
    bench::note(QStringLiteral("importFile.100000.oneProcessor.wall"), figures.wall, QStringLiteral("ms"));
    bench::note(QStringLiteral("importFile.100000.oneProcessor.longestStall"), figures.stall, QStringLiteral("ms"));
    EXPECT_LT(figures.stall, 100.0);
}

// The import the settings run: the file read and decoded on a worker, the merge on the main
// thread. The longest the event loop stood still, and the memory the import took on top of
// what the process held before, against the file's size.
TEST(ImportBench, HundredThousandDictationsFromAFile)
{
    // The same watch over an idle event loop first: what the machine alone costs the thread
    // (a processor shared with other work), to read the import's figure against.
    bench::EventLoopStallProbe control;
    control.start();
    QEventLoop idle;
    QTimer::singleShot(5000, &idle, &QEventLoop::quit);
    idle.exec();
    bench::note(QStringLiteral("importFile.100000.idleLoopLongestStall"), control.stop(), QStringLiteral("ms"));
    const FileImportFigures figures = importFileWatched(nullptr);
    noteFileImport(QStringLiteral("importFile.100000"), figures);
    EXPECT_LT(figures.stall, 50.0);
}

// The same import of a history of long dictations: texts of 300 to 1,200 characters, each
// with its engine and replacement layers (and a third rewritten), in a file of the same order
// of size as the short texts' one.
TEST(ImportBench, FiftyThousandLongDictationsFromAFile)
{
    constexpr int count = 50000;
    const FileImportFigures figures = importFileWatched(nullptr, count, longTexts(count, 1200));
    noteFileImport(QStringLiteral("importFile.long.50000"), figures);
}

// A hundred thousand dictations of 300 characters each, with their layers.
TEST(ImportBench, HundredThousandDictationsOfThreeHundredCharactersFromAFile)
{
    const FileImportFigures figures = importFileWatched(nullptr, dictationCount, longTexts(dictationCount, 300));
    noteFileImport(QStringLiteral("importFile.chars300.100000"), figures);
}

TEST(ImportBench, HundredThousandDictations)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    QByteArray document;
    std::vector<StoreConfiguration> configurations;
    double seedingMs = 0;
    {
        auto source = ModelStore::makeCloudContainer().value();
        QElapsedTimer seeding;
        seeding.start();
        ASSERT_TRUE(bench::insertSampleDictations(source->mainContext(), dictationCount));
        // What the store itself takes to write as many rows, for comparison.
        seedingMs = double(seeding.elapsed());
        bench::note(QStringLiteral("import.100000.seedingForComparison"), seedingMs, QStringLiteral("ms"));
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
    const double oneCall = double(timer.elapsed());
    const double intoEmpty = decoding + oneCall;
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

    bench::note(QStringLiteral("import.100000.documentMiB"), double(document.size()) / (1024.0 * 1024.0),
                QStringLiteral("MiB"));
    bench::note(QStringLiteral("import.100000.decoding"), decoding, QStringLiteral("ms"));
    bench::note(QStringLiteral("import.100000.intoEmptyStore"), intoEmpty, QStringLiteral("ms"));
    // `apply` in one call holds the event loop for all of it (what the file import did before).
    bench::note(QStringLiteral("import.100000.applyInOneCall"), oneCall, QStringLiteral("ms"));
    bench::note(QStringLiteral("import.100000.again"), again, QStringLiteral("ms"));
    // On a busy machine the wall time waits for a processor; the work itself is this.
    bench::note(QStringLiteral("import.100000.intoEmptyStore.cpu"), intoEmptyCpu, QStringLiteral("ms"));
    bench::note(QStringLiteral("import.100000.again.cpu"), againCpu, QStringLiteral("ms"));
    // Each row costs what the store's own insert costs (its search index above all): the
    // import adds little to it.
    EXPECT_LT(intoEmptyCpu, seedingMs * 1.25);
    EXPECT_LT(againCpu, 5000.0);
}

} // namespace tirn

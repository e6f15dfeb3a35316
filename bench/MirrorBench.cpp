// The store mirror at the size of a long history, on real SQLite files and a real folder:
// exporting 10,000 journaled dictations as batches, and importing such a batch into an empty
// store; and the memory taken by the first import of a 100,000-dictation history of long
// texts, against the size of its batches. Each is run straight on the engine, as the mirror's
// worker runs it.
#include "base/SettingsSuite.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "model/store/SqliteChangeJournal.h"
#include "support/BenchStats.h"
#include "support/ResidentPeakSampler.h"
#include "support/SampleDictations.h"
#include "support/TestEnvironment.h"
#include "sync/CloudMirrorEngine.h"
#include "sync/SyncFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>
#include <malloc.h>

namespace tirn {

namespace {

constexpr int dictationCount = 10000;

// Each call makes its own journal object, so a container and an engine given the same path share
// the file on disk and not an object in memory.
StoreConfiguration cloudStore(const QString& path)
{
    return {QString::fromLatin1(ModelStore::cloudConfigurationName), path, ModelStore::syncedModels(),
            std::make_shared<SqliteChangeJournal>()};
}

// Removes the whole folder, so files SQLite keeps beside the store go with it. The path returned
// names a store that does not exist yet; whoever had the old one open must let go of it first.
QString freshPath(const QString& name)
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("tirn-cloudkit.store"));
}

QString newDevice()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

class MirrorBench : public ::testing::Test {
protected:
    // Batches left by an earlier test would otherwise be imported again or counted in
    // batchBytes().
    void SetUp() override
    {
        root = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    }

    // A store holding the sample history, every dictation still in its journal.
    std::shared_ptr<ModelContainer> journaledStore(const QString& name, int count = dictationCount,
                                                   bool longTexts = false)
    {
        auto container = ModelContainer::open({cloudStore(freshPath(name))});
        EXPECT_TRUE(container.has_value());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            (*container)
                ->mainContext()
                .insert(longTexts ? bench::sampleLongDictation(i, now) : bench::sampleDictation(i, now));
            // Saves after every 10,000 inserts and after the last one: a count of 25,000 would
            // save at i = 9,999, 19,999 and 24,999, and 100,000 makes ten saves.
            if ((i + 1) % 10000 != 0 && i + 1 != count)
                continue;
            auto saved = (*container)->mainContext().save();
            EXPECT_TRUE(saved.has_value()) << saved.error().localizedDescription().toStdString();
        }
        return *container;
    }

    // The bytes of every batch file in the mirror.
    qint64 batchBytes() const
    {
        qint64 bytes = 0;
        QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            if (files.fileName().endsWith(QStringLiteral(".json")))
                bytes += files.fileInfo().size();
        }
        return bytes;
    }

    QString root;
};

TEST_F(MirrorBench, ExportTenThousandJournaledChanges)
{
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<CloudMirrorEngine> engine;
    bool exported = false;
    const auto samples = bench::measure(
        bench::runCount(3), [&] { exported = !engine->exportChanges().error; },
        [&] {
            // The engine and then the container are dropped before journaledStore() deletes the
            // files they have open. The store is rebuilt for each run because an export empties
            // the journal, which would leave the next run nothing to do.
            engine.reset();
            container.reset();
            container = journaledStore(QStringLiteral("exporter"));
            engine = std::make_unique<CloudMirrorEngine>(cloudStore(container->configurations().front().filePath),
                                                         SyncFolder::standard(), newDevice());
            ASSERT_FALSE(engine->setUp().error);
        },
        0);
    bench::report(QStringLiteral("mirror.export10000"), samples);
    EXPECT_TRUE(exported);
    // A single exportChanges() call has to clear the whole journal here; the long history below
    // loops instead.
    EXPECT_FALSE(engine->hasPendingExport());
    // A median of 2,000 ms over 10,000 dictations allows 0.2 ms for each.
    EXPECT_LT(samples.median(), 2000.0);
}

TEST_F(MirrorBench, ImportABatchOfTenThousandDictations)
{
    {
        // The inner block closes the source store and its exporter before the import is timed.
        auto source = journaledStore(QStringLiteral("source"));
        CloudMirrorEngine exporter(cloudStore(source->configurations().front().filePath), SyncFolder::standard(),
                                   newDevice());
        ASSERT_FALSE(exporter.setUp().error);
        const auto exported = exporter.exportChanges();
        ASSERT_FALSE(exported.error) << exported.error->localizedDescription.toStdString();
    }
    std::unique_ptr<CloudMirrorEngine> engine;
    QString path;
    bool imported = false;
    const auto samples = bench::measure(
        bench::runCount(3), [&] { imported = !engine->importChanges().error; },
        [&] {
            engine.reset();
            // A new empty store for each run, since a second import into the same one would find
            // the dictations already there. The path outlives the setup so that the last run's
            // store can be counted.
            path = freshPath(QStringLiteral("importer"));
            engine = std::make_unique<CloudMirrorEngine>(cloudStore(path), SyncFolder::standard(), newDevice());
            ASSERT_FALSE(engine->setUp().error);
        },
        0);
    bench::report(QStringLiteral("mirror.import10000"), samples);
    EXPECT_TRUE(imported);
    auto check = ModelContainer::open({cloudStore(path)});
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(*(*check)->mainContext().fetchCount<Transcription>(), dictationCount);
    EXPECT_LT(samples.median(), 2000.0);
}

// The first import of a long history: 100,000 dictations of 300 to 1,200 characters with
// their layers, arriving as another computer's batches, imported into an empty store until
// nothing is left. The memory it took on top of what the process held, against the batches'
// size.
TEST_F(MirrorBench, ImportAHundredThousandLongDictationsWithinThreeTimesTheBatches)
{
    constexpr int count = 100000;
    {
        auto source = journaledStore(QStringLiteral("long-source"), count, true);
        CloudMirrorEngine exporter(cloudStore(source->configurations().front().filePath), SyncFolder::standard(),
                                   newDevice());
        ASSERT_FALSE(exporter.setUp().error);
        // One call may leave changes pending, so it repeats until the journal is empty; an error
        // ends the test.
        while (exporter.hasPendingExport()) {
            const auto exported = exporter.exportChanges();
            ASSERT_FALSE(exported.error) << exported.error->localizedDescription.toStdString();
        }
    }
    const double batchMiB = double(batchBytes()) / (1024.0 * 1024.0);
    // Also guards the divisions by batchMiB below.
    ASSERT_GT(batchMiB, 0.0);
    const QString path = freshPath(QStringLiteral("long-importer"));
    CloudMirrorEngine engine(cloudStore(path), SyncFolder::standard(), newDevice());
    ASSERT_FALSE(engine.setUp().error);
    // Gives the heap freed by the export back to the system. Left resident, it would raise the
    // baseline and the import could reuse it unseen, making the peak look too small.
    malloc_trim(0);
    const double baseline = bench::residentMiB();
    bench::ResidentPeakSampler sampler;
    QElapsedTimer timer;
    timer.start();
    int imports = 0;
    CloudMirrorEngine::Outcome outcome;
    do {
        outcome = engine.importChanges();
        ++imports;
    } while (!outcome.error && outcome.moreToImport && imports < 100);
    const double wall = double(timer.elapsed());
    // Growth over the baseline, not the process's total: with a baseline of 150 MiB, a peak of 450
    // and batches of 200, the growth is 300 and the ratio 1.5.
    const double peak = sampler.stop() - baseline;
    ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription.toStdString();
    bench::note(QStringLiteral("mirror.importLong100000.batchMiB"), batchMiB, QStringLiteral("MiB"));
    bench::note(QStringLiteral("mirror.importLong100000.imports"), imports, QStringLiteral("runs"));
    bench::note(QStringLiteral("mirror.importLong100000.wall"), wall, QStringLiteral("ms"));
    bench::note(QStringLiteral("mirror.importLong100000.peakAboveBaseline"), peak, QStringLiteral("MiB"));
    bench::note(QStringLiteral("mirror.importLong100000.peakPerBatchSize"), peak / batchMiB, QStringLiteral("x"));
    auto check = ModelContainer::open({cloudStore(path)});
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(*(*check)->mainContext().fetchCount<Transcription>(), count);
    EXPECT_LT(peak / batchMiB, 3.0);
}

} // namespace tirn

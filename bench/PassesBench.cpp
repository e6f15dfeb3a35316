// The long passes at 100,000 dictations, on every core and on one: how long the main thread
// stood still while 10,000 expired notes were deleted, while a document sync brought a whole
// history in from another computer (and the memory it took against the file's size), and as
// an import of a history begins. Then the real program at rest, after a launch that purged a
// history, after one that upgraded a store an earlier version wrote, and after a plain one.
#include "backup/DataBackup.h"
#include "backup/DocumentSync.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/RetentionPurge.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/OneProcessor.h"
#include "support/ProbeLaunch.h"
#include "support/ProcessFigures.h"
#include "support/ResidentPeakSampler.h"
#include "support/SampleDictations.h"
#include "support/SampleDocument.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <type_traits>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>

namespace tirn {

namespace {

constexpr int historySize = 100000;
constexpr int expiredNotes = 10000;

QString passName(const char* pass, bool oneProcessor)
{
    return QStringLiteral("passes.%1%2").arg(QLatin1String(pass), oneProcessor ? QStringLiteral(".oneProcessor") : "");
}

// What the machine alone costs the main thread (a processor shared with other work), to read
// a pass's stall against.
void noteIdleLoop(const QString& name)
{
    bench::note(name + QStringLiteral(".idleLoopLongestStall"), bench::idleLoopLongestStall(), QStringLiteral("ms"));
}

// The longest stall of the few seconds after a pass, while what follows it runs (the release
// of memory once passes are quiet).
double settleAfterPass()
{
    bench::EventLoopStallProbe probe;
    probe.start();
    QEventLoop settling;
    QTimer::singleShot(3500, &settling, &QEventLoop::quit);
    settling.exec();
    return probe.stop();
}

void removeStore(const std::vector<StoreConfiguration>& configurations)
{
    for (const auto& config : configurations) {
        for (const QString& file : ModelContainer::storeFiles(config.filePath))
            QFile::remove(file);
    }
}

// The note purge as the settings start it, to its end (a call that returns once done, or a
// task, whichever the build has).
template <typename Context>
void purgeNotesToTheEnd(Context& context)
{
    if constexpr (std::is_void_v<decltype(purgeExpiredNotes(context))>)
        purgeExpiredNotes(context);
    else
        test::await(purgeExpiredNotes(context));
}

void notePurge(bool oneProcessor)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    auto container = ModelStore::makeCloudContainer().value();
    ModelContext& context = container->mainContext();
    ASSERT_TRUE(bench::insertSampleDictations(context, historySize));
    const QDateTime edited = Clock::now().addDays(-100);
    for (int i = 0; i < expiredNotes; ++i) {
        auto note = std::make_shared<Note>(QStringLiteral("Note %1").arg(i),
                                           QStringLiteral("Relancer le fournisseur, note numéro %1.").arg(i), false);
        note->createdAt = edited;
        note->updatedAt = edited;
        context.insert(note);
    }
    ASSERT_TRUE(context.save().has_value());
    if (oneProcessor) {
        ASSERT_TRUE(bench::keepToOneProcessor());
    }
    const QString name = passName("notePurge.10000", oneProcessor);
    noteIdleLoop(name);
    bench::RepaintLoad repaint;
    SharedDefaults::setInteger(7, SharedDefaultsKey::noteRetentionDays);
    bench::EventLoopStallProbe probe;
    QElapsedTimer timer;
    timer.start();
    repaint.start();
    probe.start();
    purgeNotesToTheEnd(context);
    const double wall = double(timer.elapsed());
    const double stall = probe.stop();
    const double after = settleAfterPass();
    repaint.stop();
    const qsizetype left = context.fetchCount<Note>().value_or(-1);
    const std::vector<StoreConfiguration> files = container->configurations();
    container.reset();
    removeStore(files);
    EXPECT_EQ(left, 0);
    bench::note(name + QStringLiteral(".wall"), wall, QStringLiteral("ms"));
    bench::noteStall(name + QStringLiteral(".longestStall"), stall);
    bench::noteStall(name + QStringLiteral(".afterPassLongestStall"), after);
}

// A computer that has nothing yet receives a history of 100,000 dictations through the sync
// folder: the pass reads, checks and merges the other computer's whole document.
void documentSyncReceiving(bool oneProcessor)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    const QString root = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    QDir().mkpath(root);
    SettingsSuite::standard().setString(SyncFolder::rootKey, root);
    const QString file = QDir(root).filePath(QStringLiteral("Documents/") + SyncFolderDocuments::dataFileName);
    {
        // The other computer writes its history to the folder.
        std::shared_ptr<ModelContainer> source = bench::freshLegacyContainer();
        ASSERT_TRUE(source);
        ASSERT_TRUE(bench::insertSampleDictations(source->mainContext(), historySize));
        SyncFolderDocuments controller;
        controller.setContext(&source->mainContext());
        DocumentSync pass(controller, nullptr, DocumentSync::Hooks{});
        pass.install();
        test::await(controller.syncNow());
        ASSERT_TRUE(QFileInfo::exists(file));
        const std::vector<StoreConfiguration> files = source->configurations();
        source.reset();
        removeStore(files);
    }
    // This computer has never read nor written the file.
    SettingsSuite::standard().remove(DocumentSync::versionKey);
    SettingsSuite::standard().remove(DocumentSync::digestKey);
    std::shared_ptr<ModelContainer> container = bench::freshLegacyContainer();
    ASSERT_TRUE(container);
    if (oneProcessor) {
        ASSERT_TRUE(bench::keepToOneProcessor());
    }
    SyncFolderDocuments controller;
    controller.setContext(&container->mainContext());
    DocumentSync pass(controller, nullptr, DocumentSync::Hooks{});
    pass.install();
    const double fileMiB = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    const QString name = passName("docsync.receive100000", oneProcessor);
    noteIdleLoop(name);

    bench::RepaintLoad repaint;
    malloc_trim(0);
    const double baseline = bench::residentMiB();
    bench::EventLoopStallProbe probe;
    QElapsedTimer timer;
    std::optional<double> peak;
    {
        bench::ResidentPeakSampler sampler;
        timer.start();
        repaint.start();
        probe.start();
        test::await(controller.syncNow());
        peak = sampler.stop();
    }
    const double wall = double(timer.elapsed());
    const double stall = probe.stop();
    const double after = settleAfterPass();
    repaint.stop();
    const qsizetype received = container->mainContext().fetchCount<Transcription>().value_or(-1);
    const std::vector<StoreConfiguration> files = container->configurations();
    container.reset();
    removeStore(files);
    QFile::remove(file);

    EXPECT_EQ(received, historySize) << controller.lastMessage().toStdString();
    bench::note(name + QStringLiteral(".fileMiB"), fileMiB, QStringLiteral("MiB"));
    bench::note(name + QStringLiteral(".wall"), wall, QStringLiteral("ms"));
    bench::noteStall(name + QStringLiteral(".longestStall"), stall);
    bench::noteStall(name + QStringLiteral(".afterPassLongestStall"), after);
    bench::note(name + QStringLiteral(".peakAboveBaseline"), *peak - baseline, QStringLiteral("MiB"));
    bench::note(name + QStringLiteral(".peakPerFileSize"), (*peak - baseline) / fileMiB, QStringLiteral("x"));
    EXPECT_LT((*peak - baseline) / fileMiB, 3.0);
}

// An import of a file of 100,000 dictations into an empty store, as the settings start it:
// the longest stall in its first second (the file checked, the merge starting) and in all.
// The few seconds after each pass are watched apart.
void importStart(bool oneProcessor)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    const QString path = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("passes-import.json"));
    ASSERT_TRUE(bench::writeSampleDocument(path, historySize));
    auto container = ModelStore::makeCloudContainer().value();
    if (oneProcessor) {
        ASSERT_TRUE(bench::keepToOneProcessor());
    }
    const QString name = passName("import100000", oneProcessor);
    noteIdleLoop(name);
    bench::RepaintLoad repaint;
    bench::EventLoopStallProbe probe;
    std::optional<double> firstSecond;
    QTimer startWatch;
    startWatch.setSingleShot(true);
    QObject::connect(&startWatch, &QTimer::timeout, [&] { firstSecond = probe.longestSoFar(); });
    QElapsedTimer timer;
    timer.start();
    repaint.start();
    probe.start();
    startWatch.start(1000);
    const auto summary = test::await(DataBackup::importFile(path, container->mainContext()));
    const double wall = double(timer.elapsed());
    const double stall = probe.stop();
    const double after = settleAfterPass();
    repaint.stop();
    const std::vector<StoreConfiguration> files = container->configurations();
    container.reset();
    removeStore(files);
    QFile::remove(path);
    ASSERT_TRUE(summary.has_value()) << summary.error().localizedDescription().toStdString();
    EXPECT_EQ(summary->transcriptions, historySize);
    bench::note(name + QStringLiteral(".wall"), wall, QStringLiteral("ms"));
    bench::noteStall(name + QStringLiteral(".firstSecondLongestStall"), firstSecond.value_or(stall));
    bench::noteStall(name + QStringLiteral(".longestStall"), stall);
    bench::noteStall(name + QStringLiteral(".afterPassLongestStall"), after);
}

} // namespace

TEST(PassesBench, NotePurgeOfTenThousandBesideAHundredThousandDictations)
{
    notePurge(false);
}

TEST(PassesBench, NotePurgeOfTenThousandBesideAHundredThousandDictationsOnOneProcessor)
{
    notePurge(true);
}

TEST(PassesBench, DocumentSyncReceivingAHundredThousandDictations)
{
    documentSyncReceiving(false);
}

TEST(PassesBench, DocumentSyncReceivingAHundredThousandDictationsOnOneProcessor)
{
    documentSyncReceiving(true);
}

TEST(PassesBench, ImportOfAHundredThousandDictationsAsItStarts)
{
    importStart(false);
}

TEST(PassesBench, ImportOfAHundredThousandDictationsAsItStartsOnOneProcessor)
{
    importStart(true);
}

namespace {

// Folders of its own under `root` for a launched process, on the session's X server when it has one.
QProcessEnvironment programEnvironment(const QString& root)
{
    return bench::launchEnvironment(
        root, qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
}

bool runPassesProbe(const QProcessEnvironment& environment, const QStringList& arguments)
{
    QProcess probe;
    QProcessEnvironment seeding = environment;
    seeding.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(seeding);
    probe.start(QStringLiteral(TIRN_PASSES_PROBE), arguments);
    const bool done =
        probe.waitForFinished(600000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    EXPECT_TRUE(done) << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << probe.readAllStandardError().toStdString();
    return done;
}

// Launches the real program (on one processor when asked), lets it work until it has used at
// most two ticks of processor time in each of three seconds in a row (five minutes at most),
// and returns its resident memory then; the program then ends as at a logout.
std::optional<double> residentAtRest(const QProcessEnvironment& environment, bool oneProcessor)
{
    QProcess program;
    const QString other = qEnvironmentVariable("TIRN_BENCH_APP");
    program.setProgram(other.isEmpty() ? QStringLiteral(TIRN_APP_BINARY) : other);
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    if (oneProcessor)
        program.setChildProcessModifier([] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            sched_setaffinity(0, sizeof(set), &set);
        });
    program.start();
    if (!program.waitForStarted(10000))
        return std::nullopt;
    QElapsedTimer limit;
    limit.start();
    int quiet = 0;
    qint64 before = bench::processorTicks(program.processId());
    std::optional<double> resident;
    while (limit.elapsed() < 300000 && program.state() == QProcess::Running) {
        QThread::msleep(1000);
        QCoreApplication::processEvents();
        const qint64 now = bench::processorTicks(program.processId());
        if (now < 0)
            break;
        quiet = now - before <= 2 ? quiet + 1 : 0;
        before = now;
        if (quiet >= 3 && limit.elapsed() > 5000) {
            resident = bench::residentMiBOf(program.processId());
            break;
        }
    }
    program.terminate();
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return resident;
}

} // namespace

// The real program once idle: after a plain launch at 100,000 dictations, after one whose
// retention purge emptied them (a week kept), and after one that upgraded the store an earlier
// version wrote. Each launch starts from a copy of one history, itself launched once (its
// first launch runs the full upkeep).
TEST(PassesIdleMemoryBench, TheRealProgramAtRestAfterItsPasses)
{
    const QString base = test::TestEnvironment::root() + QStringLiteral("/passes-history");
    const QProcessEnvironment baseEnvironment = programEnvironment(base);
    ASSERT_TRUE(runPassesProbe(baseEnvironment, {QStringLiteral("populate"), QString::number(historySize)}));
    const auto first = residentAtRest(baseEnvironment, false);
    ASSERT_TRUE(first);
    bench::note(QStringLiteral("passes.idle.100000.afterFirstLaunch"), *first, QStringLiteral("MiB"));

    struct Scenario {
        const char* name;
        QStringList prepare; // the probe's command, or nothing
    };
    const Scenario scenarios[] = {
        {"plainLaunch", {}},
        {"afterRetentionPurge", {QStringLiteral("retention"), QStringLiteral("7")}},
        {"afterStoreUpgrade", {QStringLiteral("unindex")}},
    };
    for (const bool oneProcessor : {false, true}) {
        for (const Scenario& s : scenarios) {
            const QString root = test::TestEnvironment::root() + QStringLiteral("/passes-") + QLatin1String(s.name)
                + (oneProcessor ? QStringLiteral("-one") : QString());
            QDir(root).removeRecursively();
            ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), base, root}), 0);
            const QProcessEnvironment environment = programEnvironment(root);
            if (!s.prepare.isEmpty()) {
                ASSERT_TRUE(runPassesProbe(environment, s.prepare));
            }
            const auto resident = residentAtRest(environment, oneProcessor);
            ASSERT_TRUE(resident) << s.name;
            const QString name = QStringLiteral("passes.idle.100000.") + QLatin1String(s.name)
                + (oneProcessor ? QStringLiteral(".oneProcessor") : QString());
            bench::note(name, *resident, QStringLiteral("MiB"));
            EXPECT_LT(*resident, 150.0) << s.name;
            QDir(root).removeRecursively();
        }
    }
}

// The real program once idle after a plain launch on a history three times as long.
TEST(PassesIdleMemoryBench, TheRealProgramAtRestAtThreeHundredThousand)
{
    const QString root = test::TestEnvironment::root() + QStringLiteral("/passes-history300000");
    const QProcessEnvironment environment = programEnvironment(root);
    ASSERT_TRUE(runPassesProbe(environment, {QStringLiteral("populate"), QString::number(3 * historySize)}));
    const auto first = residentAtRest(environment, false);
    ASSERT_TRUE(first);
    bench::note(QStringLiteral("passes.idle.300000.afterFirstLaunch"), *first, QStringLiteral("MiB"));
    const auto plain = residentAtRest(environment, false);
    ASSERT_TRUE(plain);
    bench::note(QStringLiteral("passes.idle.300000.plainLaunch"), *plain, QStringLiteral("MiB"));
    EXPECT_LT(*plain, 150.0);
    QDir(root).removeRecursively();
}

} // namespace tirn

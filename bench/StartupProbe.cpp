// One launch of the application timed from the inside, for bench_startup, which runs it in
// the folders it prepared:
//   tirn_startup_probe populate N   adds N sample dictations to the store a launch opens
//   tirn_startup_probe unindex      takes out of that store what an earlier version did not
//                                   keep (search copies, trigram index, derived values) and
//                                   prints "tirn-store PATH", the file of the dictations
//   tirn_startup_probe launch       starts the application, waits for the main window to be
//                                   painted, and prints one line of figures in milliseconds
//   tirn_startup_probe note CHARACTERS
//                                   adds a note of that many characters to the store a launch
//                                   opens and prints "tirn-store PATH", the file of the notes
//   tirn_startup_probe dictation-setup ENGINE
//                                   makes the store and settings dictate with "cloud" (Groq) or
//                                   "system" (the system recogniser)
//   tirn_startup_probe window SCENARIO SETTLE_MS [ARGUMENT]
//                                   starts the application, lets it run SETTLE_MS once painted,
//                                   then plays a scenario of WindowScenarios.h on its window
//                                   ("search WORD", "pages", "stats DAYS",
//                                   "memory ROUNDS SEARCHES", "filewindow PATH")
#include "WindowScenarios.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "dictation/ModeChoice.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/BenchStats.h"
#include "support/EarlierVersionStore.h"
#include "support/SampleDictations.h"
#include "ui/common/SymbolIcons.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/QtTranslations.h"
#include "ui/shell/TirnApp.h"
#include "ui/tray/TrayMenuContent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

#include <sys/stat.h>

namespace {

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Notes when the main window is first exposed by the display server and first painted.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(const QElapsedTimer& clock, const tirn::TirnApp*& app) : m_clock(clock), m_app(app) {}
    std::optional<double> exposedAt;
    std::optional<double> paintedAt;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* window = m_app ? m_app->mainWindow() : nullptr;
        if (!window)
            return false;
        if (event->type() == QEvent::Expose && !exposedAt && watched == window->windowHandle()
            && window->windowHandle()->isExposed())
            exposedAt = msSince(m_clock);
        if (event->type() == QEvent::Paint && !paintedAt && qobject_cast<QWidget*>(watched)
            && static_cast<QWidget*>(watched)->window() == window) {
            // The painting and the flush to the screen end when the event loop comes back.
            paintedAt = -1;
            QTimer::singleShot(0, this, [this] { paintedAt = msSince(m_clock); });
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    const tirn::TirnApp*& m_app;
};

// How long `body` takes, in milliseconds.
template <typename F>
double timed(F&& body)
{
    QElapsedTimer clock;
    clock.start();
    body();
    return msSince(clock);
}

int populate(int count)
{
    auto opened = tirn::ModelStore::openShared();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(tirn::ModelStore::fatalMessage(opened.error())));
        return 1;
    }
    return tirn::bench::insertSampleDictations((*opened)->mainContext(), count) ? 0 : 1;
}

int storeANote(qsizetype size)
{
    auto opened = tirn::ModelStore::openShared();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(tirn::ModelStore::fatalMessage(opened.error())));
        return 1;
    }
    auto note = std::make_shared<tirn::Note>(QStringLiteral("Note"), tirn::bench::sampleNoteText(size), false);
    (*opened)->mainContext().insert(note);
    if (!(*opened)->mainContext().save())
        return 1;
    for (const auto& configuration : (*opened)->configurations())
        for (const tirn::RecordType* type : configuration.types)
            if (type == &tirn::Note::recordType())
                QTextStream(stdout) << "tirn-store " << configuration.filePath << Qt::endl;
    return 0;
}

int unindex()
{
    QString file;
    {
        auto opened = tirn::ModelStore::openChosen();
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(tirn::ModelStore::fatalMessage(opened.error())));
            return 1;
        }
        file = tirn::test::dictationStoreFile(**opened);
    }
    const auto removed = tirn::test::removeSearchIndex(file);
    if (!removed) {
        std::fprintf(stderr, "%s\n", qPrintable(removed.error()));
        return 1;
    }
    QTextStream(stdout) << "tirn-store " << file << Qt::endl;
    return 0;
}

// Starts the application and presents its scenes; it is returned once the main window is
// painted, with the times it took on `clock` (started here).
struct Started {
    std::unique_ptr<tirn::TirnApp> app;
    double mainAt = 0;
    double startMs = 0;
    double presentMs = 0;
    double exposedMs = 0;
    double paintedMs = 0;
};

std::optional<Started> startPainted()
{
    QElapsedTimer clock;
    const tirn::TirnApp* running = nullptr;
    FirstPaintWatch watch(clock, running);
    qApp->installEventFilter(&watch);

    Started started;
    started.mainAt = monotonicMs();
    clock.start();
    auto made = tirn::TirnApp::start();
    if (!made) {
        std::fprintf(stderr, "%s\n", qPrintable(made.error()));
        return std::nullopt;
    }
    started.startMs = msSince(clock);
    started.app = std::move(*made);
    running = started.app.get();
    started.app->presentScenes();
    started.presentMs = msSince(clock);
    QElapsedTimer limit;
    limit.start();
    while ((started.app->appearance().appearances() == 0 || !watch.paintedAt || *watch.paintedAt < 0)
           && limit.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    qApp->removeEventFilter(&watch);
    if (!watch.paintedAt || *watch.paintedAt < 0) {
        std::fprintf(stderr, "the main window was never painted\n");
        return std::nullopt;
    }
    started.exposedMs = watch.exposedAt.value_or(0);
    started.paintedMs = *watch.paintedAt;
    return started;
}

int launch()
{
    const double launchedAt = qEnvironmentVariable("TIRN_BENCH_LAUNCHED_AT_MS").toDouble();
    std::optional<Started> started = startPainted();
    if (!started)
        return 1;
    std::unique_ptr<tirn::TirnApp> app = std::move(started->app);
    const double mainAt = started->mainAt;
    const double startMs = started->startMs;
    const double presentMs = started->presentMs;
    const double paintedMs = started->paintedMs;

    // The application at rest: its start-up work (workers included) done, its memory settled.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::usleep(1000);
    }
    const double idleResidentMB = tirn::bench::residentMiB();

    // What in the start-up reads the whole history, timed again on a context of its own.
    tirn::ModelContainer& container = app->modelContainer();
    const double fetchAllMs = timed([&] { (void)container.makeContext()->fetch<tirn::Transcription>(); });
    const double statsMs = timed([&] { tirn::StatsSnapshot::refresh(*container.makeContext()); });
    const double trayRecentMs = timed([&] { (void)tirn::TrayMenuContent::recentDictations(*container.makeContext()); });

    QTextStream(stdout) << "tirn-startup"
                        << " processToStartCall=" << (launchedAt > 0 ? mainAt - launchedAt : 0) << " start=" << startMs
                        << " presentScenes=" << presentMs << " exposed=" << started->exposedMs
                        << " painted=" << paintedMs
                        << " processToPainted=" << (launchedAt > 0 ? mainAt - launchedAt + paintedMs : 0)
                        << " fetchAllDictations=" << fetchAllMs << " statsRefresh=" << statsMs
                        << " trayRecentDictations=" << trayRecentMs << " idleResident=" << idleResidentMB << Qt::endl;
    app.reset();
    return 0;
}

// The store and settings a launch dictates with: a mode of the benchmark's own made the active
// one (engine "cloud": Groq, whose key goes into the keyring and whose consent is given; engine
// "system": the system recogniser, in US English), with no rewrite, not even of difficult audio.
int dictationSetup(const QString& engine)
{
    auto opened = tirn::ModelStore::openShared();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(tirn::ModelStore::fatalMessage(opened.error())));
        return 1;
    }
    tirn::ModelContext& context = (*opened)->mainContext();
    auto mode = std::make_shared<tirn::TranscriptionMode>(QStringLiteral("Banc"));
    if (engine == QLatin1String("system")) {
        mode->transcriptionProviderRaw = QStringLiteral("apple");
        mode->transcriptionModel = QStringLiteral("apple-on-device");
        mode->language = QStringLiteral("en-US");
    } else {
        const auto saved =
            tirn::KeychainManager::shared().save(QStringLiteral("gsk-bench"), tirn::KeychainKey::groqAPIKey);
        if (!saved) {
            std::fprintf(stderr, "the keyring took no key\n");
            return 1;
        }
        tirn::ThirdPartyConsentCenter::recordGrant(tirn::ConsentVendor::groq, tirn::SettingsSuite::group());
    }
    mode->enableAIEnhancement = false;
    context.insert(mode);
    if (!context.save())
        return 1;
    tirn::ModeChoice::storeSharedModeID(mode->id, tirn::SharedDefaultsKey::activeModeID);
    tirn::SharedDefaults::setBoolean(false, tirn::SharedDefaultsKey::autoEnhanceDifficult);
    tirn::SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
    return 0;
}

// One of the window scenarios, once the main window is painted and, for `settleMs`, its
// start-up work has run on.
int window(const QStringList& args)
{
    std::optional<Started> started = startPainted();
    if (!started)
        return 1;
    tirn::bench::settle(std::chrono::milliseconds(args.value(1).toInt()));
    tirn::TirnApp& app = *started->app;
    const QString scenario = args.value(0);
    const int result = scenario == QLatin1String("search") ? tirn::bench::searchHistory(app, args.value(2))
        : scenario == QLatin1String("pages")               ? tirn::bench::openPages(app)
        : scenario == QLatin1String("stats")               ? tirn::bench::statsAfterPurge(app, args.value(2).toInt())
        : scenario == QLatin1String("filewindow")          ? tirn::bench::typeIntoFileWindow(app, args.value(2))
        : scenario == QLatin1String("memory")
        ? tirn::bench::pagesMemory(app, args.value(2).toInt(), args.value(3).toInt())
        : 2;
    started->app.reset();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's own main does before its start-up.
    ::umask(077);
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirn"));
    QApplication::setOrganizationName(QStringLiteral("Tirn"));
    QApplication::setDesktopFileName(QStringLiteral("tirn"));
    tirn::Localization::adoptLaunchLanguage();
    tirn::SymbolIcons::ensureResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tirn/tirn.svg")));
    tirn::QtTranslations::install(tirn::QtTranslations::interfaceLanguage(), tirn::QtTranslations::defaultFolder());
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    const int result = command == QLatin1String("populate") ? populate(args.value(2).toInt())
        : command == QLatin1String("unindex")               ? unindex()
        : command == QLatin1String("window")                ? window(args.mid(2))
        : command == QLatin1String("dictation-setup")       ? dictationSetup(args.value(2))
        : command == QLatin1String("note")                  ? storeANote(args.value(2).toLongLong())
                                                            : launch();
    // The log writer must be idle before static objects start going away.
    tirn::debuglog_testing::flush();
    return result;
}

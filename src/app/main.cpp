// The program's start and end, entered from the launcher (src/launcher), which took the profile
// and grabbed the dictation shortcuts before it loaded this library.
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/RunEnd.h"
#include "base/SanitizerReports.h"
#include "base/SettingsFile.h"
#include "base/WorkerPool.h"
#include "dictation/DictationShortcuts.h"
#include "model/store/ModelStore.h"
#include "platform/AppInstanceGuard.h"
#include "platform/LaunchHandOff.h"
#include "platform/PrivateFiles.h"
#include "platform/ProfileLock.h"
#include "platform/QuitSignals.h"
#include "platform/linux/QtAudioInput.h"
#include "platform/linux/X11DisplayLoss.h"
#include "platform/linux/X11EarlyKeyGrab.h"
#include "ui/common/SymbolIcons.h"
#include "ui/shell/QtTranslations.h"
#include "ui/shell/TirnApp.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Older files may predate the umask that main sets, and a run that ended abruptly leaves its
// temporary copies behind. The walk touches the disk: it runs on a worker, and only files last
// changed before this launch are removed.
void secureFilesInBackground()
{
    const QDateTime launched = QDateTime::currentDateTimeUtc();
    tirn::workerPool().start([launched] {
        const tirn::PrivateFiles::StartupReport report = tirn::PrivateFiles::secureAtStartup(launched);
        QMetaObject::invokeMethod(qApp, [report] {
            tirn::debugLog(QStringLiteral("APP fichiers privés — %1 droits resserrés, %2 fichiers temporaires retirés")
                               .arg(report.tightened)
                               .arg(report.removed),
                           QStringLiteral("APP"));
        });
    });
}

// A settings file's replacement cut short (a kill a moment after a setting) leaves its
// temporary beside the file; the next run removes those older than itself, on a worker.
void removeSettingsLeftoversInBackground()
{
    const QDateTime launched = QDateTime::currentDateTimeUtc();
    tirn::workerPool().start([launched] {
        const int removed = tirn::SettingsFile::removeLeftovers(
            {tirn::AppPaths::standardSettingsFile(), tirn::AppPaths::groupSettingsFile()}, launched);
        if (removed > 0)
            tirn::debugLog(QStringLiteral("APP réglages : %1 fichier(s) temporaire(s) d'une écriture interrompue "
                                          "retiré(s)")
                               .arg(removed),
                           QStringLiteral("FLOW"));
    });
}

// Logout, shutdown, `kill` and Ctrl+C end the run as the user's own quit does: the windows
// close, typed text and pending rows are saved. The end is bounded from the signal on
// (`QuitSignals`). A signal taken before the event loop runs (by a dialog's own loop during the
// start-up) leaves the run to end as soon as the start-up is over.
void quitOnSignal(int signal, bool& quitAsked, int& endSignal)
{
    if (std::exchange(quitAsked, true))
        return;
    endSignal = signal;
    // A window that says why the launch ends runs a loop of its own before the application's,
    // which `quit` does not end: the signal closes it.
    if (QWidget* said = QApplication::activeModalWidget())
        QMetaObject::invokeMethod(said, &QWidget::close, Qt::QueuedConnection);
    tirn::debugLog(QStringLiteral("APP %1 reçu — fermeture comme « Quitter Tirn »")
                       .arg(QString::fromLatin1(tirn::QuitSignals::name(signal))),
                   QStringLiteral("APP"));
    tirn::RunEnd::begin();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The X server went away under the run (a log-out that ends the display, a crashed server): the
// run ends as a logout's signal ends it, without the display, and the process with it.
[[noreturn]] void endWithoutTheDisplay(tirn::TirnApp& tirnApp)
{
    tirn::RunEnd::begin();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tirn::RunEnd::deadline()
                                                                            - std::chrono::steady_clock::now());
    tirn::QuitSignals::endProcessAfter(left, EXIT_FAILURE);
    const bool saved = tirnApp.endRun();
    tirn::debuglog_testing::flush();
    ::_exit(saved ? EXIT_SUCCESS : EXIT_FAILURE);
}

// Whether a window can be shown: not on the platforms that draw nowhere.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// What ends a launch before its start-up: on the terminal, in the system log and, on a desktop,
// in a window the user closes.
void tellBeforeTheEnd(const QString& text, QMessageBox::Icon icon)
{
    const QByteArray report = text.toUtf8();
    std::fprintf(stderr, "%s\n", report.constData());
    syslog(icon == QMessageBox::Critical ? LOG_ERR : LOG_WARNING, "%s", report.constData());
    if (!hasDisplay())
        return;
    QMessageBox box(icon, QStringLiteral("Tirn"), text, QMessageBox::Ok);
    box.exec();
}

// Takes the profile (the store and the settings) for this run: nothing once it is held;
// otherwise the code the launch ends with. A profile that cannot be guarded is not opened: two
// runs would write one store. The one holding it
// may be starting in this very session and not answer yet: it is given a moment to, and the
// launch then hands over to it as to any running one. One that never answers runs elsewhere
// (another login of the user, another runtime folder): this launch ends without touching
// anything of the profile.
std::optional<int> takeProfile(tirn::ProfileLock& profile, tirn::AppInstanceGuard& guard)
{
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        switch (profile.acquire()) {
        case tirn::ProfileLock::Outcome::held:
            return std::nullopt;
        case tirn::ProfileLock::Outcome::unavailable:
            tellBeforeTheEnd(tirn::L("Tirn ne peut pas s'assurer d'être seul sur ses données (%1) : %2. Ce lancement "
                                     "s'arrête sans rien y toucher.")
                                 .arg(profile.folder(), profile.problem()),
                             QMessageBox::Critical);
            return EXIT_FAILURE;
        case tirn::ProfileLock::Outcome::heldElsewhere:
            break;
        }
        if (guard.handOverToRunningInstance())
            return 0;
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(100ms);
    }
    const std::optional<qint64> holder = profile.holder();
    const QString where =
        holder ? tirn::L("dans une autre session (processus %1)").arg(*holder) : tirn::L("dans une autre session");
    tellBeforeTheEnd(tirn::L("Tirn est déjà ouvert sur ces données (%1) %2 : ce lancement s'arrête sans rien y "
                             "toucher. Quitte Tirn dans l'autre session pour l'ouvrir ici.")
                         .arg(profile.folder(), where),
                     QMessageBox::Warning);
    return EXIT_FAILURE;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tirnRun(int argc, char* argv[], tirn::LaunchHandOff& handOff);
static_assert(std::is_same_v<decltype(&tirnRun), tirn::LaunchHandOff::Entry>);

int tirnRun(int argc, char* argv[], tirn::LaunchHandOff& handOff)
{
    // Everything this process writes (store, log, queue, recordings, settings) holds the user's
    // words: files 0600 and folders 0700, also those the libraries create.
    ::umask(077);
    tirn::SanitizerReports::followOptions();
    // The session's key grabber goes on with the launch's grab of the dictation shortcuts.
    tirn::X11EarlyKeyGrab::offer(std::move(handOff.keys));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirn"));
    QApplication::setOrganizationName(QStringLiteral("Tirn"));
    QApplication::setDesktopFileName(QStringLiteral("tirn"));
    // The language of this run, fixed before any other thread starts: a choice made in the
    // settings shows from the next launch.
    tirn::Localization::adoptLaunchLanguage();
    tirn::SymbolIcons::ensureResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tirn/tirn.svg")));
    // Before anything reads the display: its loss is taken up from the first event on.
    tirn::X11DisplayLoss::install();

    // From here on, before the store opens, the signals that end a session end the run as the
    // user's quit does. One that comes during the start-up is taken up once the event loop runs.
    bool quitAsked = false;
    int endSignal = 0;
    tirn::QuitSignals quitSignals(tirn::RunEnd::limit);
    QObject::connect(&quitSignals, &tirn::QuitSignals::received, &app,
                     [&quitAsked, &endSignal](int signal) { quitOnSignal(signal, quitAsked, endSignal); });

    // The file picker and the dialogs' buttons speak the interface's language.
    tirn::QtTranslations::install(tirn::QtTranslations::interfaceLanguage(), tirn::QtTranslations::defaultFolder());

    tirn::AppInstanceGuard instanceGuard;
    if (instanceGuard.handOverToRunningInstance())
        return 0;
    // Held until the process ends, however it ends.
    tirn::ProfileLock profile(tirn::AppPaths::appSupportDir());
    profile.adopt(handOff.profileLock);
    if (const std::optional<int> ended = takeProfile(profile, instanceGuard))
        return *ended;
    // The dictation shortcut is grabbed first, before the store and the window: a press made at
    // any moment of the rest of the start-up (at login, when a user presses) starts a dictation.
    tirn::DictationShortcuts::shared().installPrimaryHandlers();
    // A run whose shortcuts are not X11 key grabs lets the launch's go.
    tirn::X11EarlyKeyGrab::dropUntaken();
    // Listening before the start-up means a launch that comes during it finds us.
    instanceGuard.listen();
    // Only the one running instance may clear leftovers: a second launch ended above.
    secureFilesInBackground();
    removeSettingsLeftoversInBackground();

    auto started = tirn::TirnApp::start();
    if (!started) {
        // Without its store the application has nothing to run on, and the other store must
        // not be opened in its place.
        tellBeforeTheEnd(started.error(), QMessageBox::Critical);
        tirn::debuglog_testing::flush();
        return 1;
    }
    tirn::TirnApp* tirnApp = started->get();
    tirnApp->answerLaterLaunches(instanceGuard);
    tirnApp->presentScenes();
    tirn::X11DisplayLoss::setEnding([tirnApp] { endWithoutTheDisplay(*tirnApp); });
    const int code = quitAsked ? 0 : app.exec();

    // However the end was asked, it keeps within its bound: a pass or a worker that hangs does
    // not keep the process alive. A signal's own countdown runs from the signal.
    tirn::RunEnd::begin();
    if (!quitAsked) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tirn::RunEnd::deadline()
                                                                                - std::chrono::steady_clock::now());
        tirn::QuitSignals::endProcessAfter(left, EXIT_FAILURE);
    }
    // An end that lost saves says so as the bound would have: with the signal's code, or as a
    // failure. A display lost meanwhile ends the run from there, without it. A pass may still be
    // at work on a worker then, over the store and the objects of the run: the process ends here,
    // as the bound would end it, rather than take them from under it.
    const bool ended = tirnApp->endRun();
    tirn::X11DisplayLoss::setEnding({});
    if (!ended) {
        tirn::debuglog_testing::flush();
        ::_exit(endSignal != 0 ? 128 + endSignal : EXIT_FAILURE);
    }
    // What the pools still run (a keyring read begun by the last stop, a store read of a screen)
    // uses the run's objects and the process's own, which the exit destroys: the end waits for
    // it within its bound, and past the bound ends here rather than take them from under it.
    // Short of the bound, so that what is said of it reaches the log before the bound ends the
    // process.
    const auto poolsIdle = [] {
        if (tirn::waitForEveryPool(tirn::RunEnd::deadline() - std::chrono::milliseconds(250)))
            return;
        tirn::debugLog(QStringLiteral("Fin : une tâche de fond travaille encore à l'échéance — fin sans attendre"),
                       QStringLiteral("APP"));
        tirn::debuglog_testing::flush();
        ::_exit(EXIT_FAILURE);
    };
    poolsIdle();
    // The run's objects go, then the store: nothing of it runs once main has returned.
    started->reset();
    tirn::ModelStore::closeShared();
    // Work those objects handed the pools as they went.
    poolsIdle();
    // A microphone's thread left behind by a sound server that did not answer must not wake once
    // the exit has taken the multimedia layer from under it: past the bound the process ends here.
    if (!tirn::QtAudioInput::waitForCapturesLeftBehind(tirn::RunEnd::deadline())) {
        tirn::debugLog(QStringLiteral("Fin : le micro ne répond toujours pas à l'échéance — fin sans attendre"),
                       QStringLiteral("APP"));
        tirn::debuglog_testing::flush();
        ::_exit(code);
    }
    tirn::debugLog(QStringLiteral("APP fermeture — terminée"), QStringLiteral("APP"));
    return code;
}

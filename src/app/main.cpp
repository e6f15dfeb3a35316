#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/RunEnd.h"
#include "base/WorkerPool.h"
#include "model/ModelStore.h"
#include "platform/AppInstanceGuard.h"
#include "platform/PrivateFiles.h"
#include "platform/QuitSignals.h"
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
#include <utility>

#include <sys/stat.h>
#include <syslog.h>

namespace {

// Older files may predate the umask that main sets, and a run that ended during a recording leaves its
// temporary copy behind. The walk touches the disk: it runs on a worker, and only files last
// changed before this launch are removed.
void secureFilesInBackground()
{
    const QDateTime launched = QDateTime::currentDateTimeUtc();
    tirn::workerPool().start([launched] {
        const tirn::PrivateFiles::StartupReport report = tirn::PrivateFiles::secureAtStartup(launched);
        QMetaObject::invokeMethod(qApp, [report] {
            tirn::debugLog(QStringLiteral("MAC fichiers privés — %1 droits resserrés, %2 fichiers temporaires retirés")
                               .arg(report.tightened)
                               .arg(report.removed),
                           QStringLiteral("APP"));
        });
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
    tirn::debugLog(QStringLiteral("MAC %1 reçu — fermeture comme « Quitter Tirn »")
                       .arg(QString::fromLatin1(tirn::QuitSignals::name(signal))),
                   QStringLiteral("APP"));
    tirn::RunEnd::begin();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything this process writes (store, log, queue, recordings, settings) holds the user's
    // words: files 0600 and folders 0700, also those the libraries create.
    ::umask(077);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirn"));
    QApplication::setOrganizationName(QStringLiteral("Tirn"));
    QApplication::setDesktopFileName(QStringLiteral("tirn"));
    // The language of this run, fixed before any other thread starts: a choice made in the
    // settings shows from the next launch.
    tirn::Localization::adoptLaunchLanguage();
    tirn::SymbolIcons::ensureResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tirn/tirn.svg")));

    // From here on, before the store opens, the signals that end a session end the run as the
    // user's quit does. One that comes during the start-up is taken up once the event loop runs.
    bool quitAsked = false;
    int endSignal = 0;
    tirn::QuitSignals quitSignals(tirn::RunEnd::limit);
    QObject::connect(&quitSignals, &tirn::QuitSignals::received, &app,
                     [&quitAsked, &endSignal](int signal) { quitOnSignal(signal, quitAsked, endSignal); });

    tirn::AppInstanceGuard instanceGuard;
    if (instanceGuard.handOverToRunningInstance())
        return 0;
    // Listening before the start-up means a launch that comes during it finds us.
    instanceGuard.listen();
    // Only the one running instance may clear leftovers: a second launch ended above.
    secureFilesInBackground();

    // The file picker and the dialogs' buttons speak the interface's language.
    tirn::QtTranslations::install(tirn::QtTranslations::interfaceLanguage(), tirn::QtTranslations::defaultFolder());

    auto started = tirn::TirnApp::start();
    if (!started) {
        // Without its store the application has nothing to run on, and the other store must
        // not be opened in its place.
        const QByteArray report = started.error().toUtf8();
        std::fprintf(stderr, "%s\n", report.constData());
        syslog(LOG_ERR, "%s", report.constData());
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QMessageBox::critical(nullptr, QStringLiteral("Tirn"), started.error());
        tirn::debuglog_testing::flush();
        return 1;
    }
    tirn::TirnApp* tirnApp = started->get();
    tirnApp->answerLaterLaunches(instanceGuard);
    tirnApp->presentScenes();
    const int code = quitAsked ? 0 : app.exec();

    // However the end was asked, it keeps within its bound: a pass or a worker that hangs does
    // not keep the process alive. A signal's own countdown runs from the signal.
    tirn::RunEnd::begin();
    if (!quitAsked) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tirn::RunEnd::deadline()
                                                                                - std::chrono::steady_clock::now());
        tirn::QuitSignals::endProcessAfter(left, EXIT_FAILURE);
    }
    const bool ended = tirnApp->endRun();
    // The run's objects go, then the store: nothing of it runs once main has returned.
    started->reset();
    tirn::ModelStore::closeShared();
    tirn::debugLog(QStringLiteral("MAC fermeture — terminée"), QStringLiteral("APP"));
    // An end that lost saves says so as the bound would have: with the signal's code, or as a
    // failure.
    if (!ended)
        return endSignal != 0 ? 128 + endSignal : EXIT_FAILURE;
    return code;
}

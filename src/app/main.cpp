#include "core/DebugLog.h"
#include "platform/AppInstanceGuard.h"
#include "ui/common/SymbolIcons.h"
#include "ui/shell/TirnMacApp.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <syslog.h>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirn"));
    QApplication::setOrganizationName(QStringLiteral("Tirn"));
    QApplication::setDesktopFileName(QStringLiteral("tirn"));
    tirn::SymbolIcons::ensureResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tirn/tirn.svg")));

    tirn::AppInstanceGuard instanceGuard;
    if (instanceGuard.handOverToRunningInstance())
        return 0;
    // Listening before the start-up means a launch that comes during it finds us.
    instanceGuard.listen();

    auto started = tirn::TirnMacApp::start();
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
    tirn::TirnMacApp* tirnApp = started->get();
    QObject::connect(&instanceGuard, &tirn::AppInstanceGuard::activationRequested, tirnApp, [tirnApp] {
        tirn::debugLog(QStringLiteral("MAC fenêtre principale demandée par un nouveau lancement"), QStringLiteral("APP"));
        tirnApp->showMainWindow();
    });
    tirnApp->presentScenes();
    return app.exec();
}

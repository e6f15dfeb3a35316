#include "core/DebugLog.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirn"));
    QApplication::setOrganizationName(QStringLiteral("Tirn"));
    QApplication::setDesktopFileName(QStringLiteral("tirn"));
    tirn::debugLog(QStringLiteral("APP démarrage"), QStringLiteral("FLOW"));

    QLabel window(QStringLiteral("Tirn"));
    window.setWindowTitle(QStringLiteral("Tirn"));
    window.setMinimumSize(480, 320);
    window.setAlignment(Qt::AlignCenter);
    window.show();
    return app.exec();
}

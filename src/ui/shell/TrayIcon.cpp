#include "ui/shell/TrayIcon.h"

#include "ui/common/SymbolIcons.h"
#include "ui/shell/TirnMacApp.h"

#include <QSystemTrayIcon>

namespace tirn {

TrayIcon::TrayIcon(TirnMacApp* app)
    : m_icon(new QSystemTrayIcon)
{
    m_icon->setToolTip(QStringLiteral("Tirn"));
    setRecording(false);
    connect(m_icon, &QSystemTrayIcon::activated, app, [app](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            app->showMainWindow();
    });
    if (isAvailable())
        m_icon->show();
}

TrayIcon::~TrayIcon() { delete m_icon; }

bool TrayIcon::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setMenu(QMenu* menu) { m_icon->setContextMenu(menu); }

void TrayIcon::setRecording(bool recording)
{
    m_recording = recording;
    // The symbols "mic.fill" and "record.circle.fill", drawn in colour so that they read on
    // light and dark panels alike.
    SymbolIcons::ensureResources();
    m_icon->setIcon(QIcon(recording ? QStringLiteral(":/tirn/tray-recording.svg") : QStringLiteral(":/tirn/tray-idle.svg")));
}

} // namespace tirn

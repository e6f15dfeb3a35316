#include "ui/shell/TrayIcon.h"

#include "base/NotificationCenter.h"
#include "platform/linux/X11SelectionOwner.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/AppIconChoice.h"
#include "ui/shell/TirnApp.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tirn {

namespace {

bool statusNotifierWatcherPresent()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(TrayIcon::watcherService()).value();
}

const QString& watcherPath()
{
    static const QString path = QStringLiteral("/StatusNotifierWatcher");
    return path;
}

// Trays of the older kind (XEmbed) own "_NET_SYSTEM_TRAY_S<screen>".
bool x11TrayPresent()
{
    return X11SelectionOwner::screenSelectionOwned(QByteArrayLiteral("_NET_SYSTEM_TRAY_S"));
}

} // namespace

QString TrayIcon::watcherService()
{
    return QStringLiteral("org.kde.StatusNotifierWatcher");
}

TrayIcon::TrayIcon(TirnApp* app) : m_app(app)
{
    if (QDBusConnection::sessionBus().isConnected()) {
        m_watcher = new QDBusServiceWatcher(watcherService(), QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { recheck(); });
        // A watcher may be up before the panel that shows the icons registers with it, and
        // the panel may go while the watcher stays.
        for (const QString& signal :
             {QStringLiteral("StatusNotifierHostRegistered"), QStringLiteral("StatusNotifierHostUnregistered")})
            QDBusConnection::sessionBus().connect(watcherService(), watcherPath(), watcherService(), signal, this,
                                                  SLOT(recheck()));
    }
    m_x11Poll.setInterval(std::chrono::seconds(3));
    connect(&m_x11Poll, &QTimer::timeout, this, &TrayIcon::recheck);
    connect(&NotificationCenter::instance(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap& payload) {
                if (name == NotificationCenter::settingsDidChange
                    && payload.value(QStringLiteral("key")).toString() == QLatin1String(app_icon::storedKey))
                    applyIcon();
            });
    recheck();
}

TrayIcon::~TrayIcon()
{
    delete m_icon;
}

void TrayIcon::recheck()
{
    const quint64 generation = ++m_checkGeneration;
    if (!statusNotifierWatcherPresent()) {
        apply(false);
        return;
    }
    // The watcher alone shows nothing: a host (the panel) must have registered with it. The
    // watcher's process may be slow to answer, so its property is read without waiting.
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService(), watcherPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService() << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, generation] {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A later look has the newer answer.
        if (generation != m_checkGeneration)
            return;
        apply(!reply.isError() && reply.value().variant().toBool());
    });
}

void TrayIcon::apply(bool statusNotifier)
{
    const bool x11 = !statusNotifier && x11TrayPresent();
    // Qt decides once per process whether it talks to a StatusNotifierItem host, the first
    // time a tray icon is made or asked about: nothing of Qt's tray is touched before a host
    // is there, or a host that starts after us would never be used.
    if ((statusNotifier || x11) && !m_icon)
        createIcon();
    const bool available = (statusNotifier || x11) && QSystemTrayIcon::isSystemTrayAvailable();
    if (statusNotifier != m_statusNotifier) {
        m_statusNotifier = statusNotifier;
        Q_EMIT hostDrawsTheMenuChanged(statusNotifier);
    }
    // A tray of the older kind says nothing on the bus when it comes or goes, and a watcher
    // need not announce its host.
    if (statusNotifier || QGuiApplication::platformName() != QLatin1String("xcb"))
        m_x11Poll.stop();
    else if (!m_x11Poll.isActive())
        m_x11Poll.start();
    if (available == m_available)
        return;
    m_available = available;
    if (m_icon)
        m_icon->setVisible(available);
    Q_EMIT availabilityChanged(available);
}

void TrayIcon::createIcon()
{
    m_icon = new QSystemTrayIcon;
    m_icon->setToolTip(QStringLiteral("Tirn"));
    if (m_menu)
        m_icon->setContextMenu(m_menu);
    applyIcon();
    TirnApp* app = m_app;
    connect(m_icon, &QSystemTrayIcon::activated, app, [app](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            app->showMainWindow();
    });
}

void TrayIcon::setMenu(QMenu* menu)
{
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

void TrayIcon::setRecording(bool recording)
{
    m_recording = recording;
    applyIcon();
}

void TrayIcon::applyIcon()
{
    if (!m_icon)
        return;
    // The symbols "mic.fill" and "record.circle.fill", drawn in colour so that they read on
    // light and dark panels alike.
    SymbolIcons::ensureResources();
    // The chosen application icon stands for the idle state; the recording mark stays.
    const AppIconChoice chosen = app_icon::stored();
    if (m_recording)
        m_icon->setIcon(QIcon(QStringLiteral(":/tirn/tray-recording.svg")));
    else if (chosen == AppIconChoice::ecoute)
        m_icon->setIcon(QIcon(QStringLiteral(":/tirn/tray-idle.svg")));
    else
        m_icon->setIcon(app_icon::image(chosen));
}

} // namespace tirn

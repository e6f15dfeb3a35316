// The tray icon follows a StatusNotifierItem host that starts after the application and goes
// away again, and a later launch brings back a minimised main window. The host is a fake
// watcher on the private session bus, served from a thread of its own as a separate process
// would be (the application's calls to it block its main thread).

#include "platform/AppInstanceGuard.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnMacApp.h"
#include "ui/shell/TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

namespace {

class TrayHost {
public:
    TrayHost() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-tray-host")))
    {
        m_thread.start();
        m_watcher.moveToThread(&m_thread);
    }
    ~TrayHost()
    {
        leave();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-tray-host"));
        m_thread.quit();
        m_thread.wait();
    }
    bool arrive()
    {
        return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                        | QDBusConnection::ExportAllProperties)
               && m_bus.registerService(TrayIcon::watcherService());
    }
    void leave()
    {
        m_bus.unregisterService(TrayIcon::watcherService());
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    QStringList items() const { return m_watcher.registeredStatusNotifierItems(); }

private:
    QDBusConnection m_bus;
    QThread m_thread;
    FakeStatusNotifierWatcher m_watcher;
};

bool hostOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(TrayIcon::watcherService()).value();
}

} // namespace

TEST(TrayHostX11, AHostStartedAfterTheApplicationShowsTheIconAndChangesTheQuitRule)
{
    ASSERT_FALSE(hostOnBus()) << "the session already has a tray host";
    auto started = TirnMacApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    app->presentScenes();
    TrayIcon* tray = app->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->isAvailable());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    TrayHost host;
    ASSERT_TRUE(host.arrive());
    ASSERT_TRUE(test::spinUntil([&] { return tray->isAvailable(); }, 10s));
    ASSERT_NE(tray->systemTrayIcon(), nullptr);
    EXPECT_TRUE(tray->systemTrayIcon()->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // The icon really went to the host.
    EXPECT_TRUE(test::spinUntil([&] { return !host.items().isEmpty(); }, 10s));

    host.leave();
    ASSERT_TRUE(test::spinUntil([&] { return !tray->isAvailable(); }, 10s));
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    // And back again: the icon is given to the new host.
    const qsizetype registered = host.items().size();
    ASSERT_TRUE(host.arrive());
    ASSERT_TRUE(test::spinUntil([&] { return tray->isAvailable(); }, 10s));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(test::spinUntil([&] { return host.items().size() > registered; }, 10s));
    app.reset();
}

TEST(TrayHostX11, ALaterLaunchBringsBackAMinimisedMainWindow)
{
    auto started = TirnMacApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    const QString socket = test::TestEnvironment::root() + QStringLiteral("/instance-test");
    AppInstanceGuard running(socket);
    ASSERT_TRUE(running.listen());
    app->answerLaterLaunches(running);
    app->presentScenes();
    MainWindow* window = app->mainWindow();
    ASSERT_TRUE(test::spinUntil([&] { return window->isActiveWindow(); }, 5s));

    window->showMinimized();
    ASSERT_TRUE(test::spinUntil([&] { return window->isMinimized(); }, 5s));
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return other.isActiveWindow(); }, 5s));

    AppInstanceGuard later(socket);
    ASSERT_TRUE(later.handOverToRunningInstance());
    ASSERT_TRUE(test::spinUntil([&] { return !window->isMinimized() && window->isActiveWindow(); }, 5s));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->mainWindow(), window);
    app.reset();
}

} // namespace tirn

#include "TrayHostX11Test.moc"

// The tray icon follows a StatusNotifierItem host that starts after the application and goes
// away again, or whose panel registers with the watcher only later, and a later launch brings
// back a minimised main window. The host is a fake watcher on a session bus of the test's own,
// served from a thread of its own as a separate process would be (the application's calls to
// it block its main thread). What the host is sent to draw the menu is read as a host reads it,
// over the bus from another process.

#include "dictation/DictationController.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "platform/AppInstanceGuard.h"
#include "support/Await.h"
#include "support/PrivateSecretService.h"
#include "support/TestEnvironment.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"
#include "ui/shell/TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

// A watcher as the desktops' are (KDE's, GNOME's extension, XFCE's): one entry per bus name
// that registered an item, dropped once that name leaves the bus, and a list that goes with
// the watcher when it stops. Served from the watcher's thread.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
public:
    FakeStatusNotifierWatcher(const QDBusConnection& bus, bool hostRegistered)
        : m_bus(bus), m_hostRegistered(hostRegistered)
    {
    }
    bool isStatusNotifierHostRegistered() const { return m_hostRegistered; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    // The watcher stops: its list goes with it.
    void forgetItems()
    {
        qDeleteAll(m_nameWatches);
        m_nameWatches.clear();
        QMutexLocker lock(&m_mutex);
        m_items.clear();
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_items.contains(service))
                return;
            m_items << service;
        }
        auto* watch = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
        m_nameWatches.insert(service, watch);
        connect(watch, &QDBusServiceWatcher::serviceUnregistered, this, &FakeStatusNotifierWatcher::drop);
        // The name may have left before the watch began.
        if (!m_bus.interface()->isServiceRegistered(service).value())
            drop(service);
        else
            Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) { m_hostRegistered = true; }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    void drop(const QString& service)
    {
        if (QDBusServiceWatcher* watch = m_nameWatches.take(service))
            watch->deleteLater();
        {
            QMutexLocker lock(&m_mutex);
            m_items.removeAll(service);
        }
        Q_EMIT StatusNotifierItemUnregistered(service);
    }

    QDBusConnection m_bus;
    QHash<QString, QDBusServiceWatcher*> m_nameWatches; // on the watcher's thread
    mutable QMutex m_mutex;
    QStringList m_items;
    std::atomic<bool> m_hostRegistered;
};

namespace {

class TrayHost {
public:
    // `withPanel`: a panel that shows the icons has already registered with the watcher.
    explicit TrayHost(bool withPanel = true)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-tray-host"))),
          m_watcher(m_bus, withPanel)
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
    // The watcher is registered from its own thread: the bus gives it a helper object as a
    // child, which a call from another thread could not parent (and would leak).
    bool arrive()
    {
        bool registered = false;
        QMetaObject::invokeMethod(
            &m_watcher,
            [this, &registered] {
                registered = m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                                      | QDBusConnection::ExportAllProperties);
            },
            Qt::BlockingQueuedConnection);
        return registered && m_bus.registerService(TrayIcon::watcherService());
    }
    // The watcher stops, and what was registered with it goes.
    void leave()
    {
        m_bus.unregisterService(TrayIcon::watcherService());
        QMetaObject::invokeMethod(
            &m_watcher,
            [this] {
                m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
                m_watcher.forgetItems();
            },
            Qt::BlockingQueuedConnection);
    }
    QStringList items() const { return m_watcher.registeredStatusNotifierItems(); }
    // The items the panel shows: those whose bus name is still there.
    QStringList liveItems() const
    {
        QStringList live;
        for (const QString& item : items()) {
            if (QDBusConnection::sessionBus().interface()->isServiceRegistered(item).value())
                live << item;
        }
        return live;
    }
    // The panel starts and registers with the watcher, which announces it on the bus.
    bool panelRegisters()
    {
        m_watcher.RegisterStatusNotifierHost(QStringLiteral("org.kde.StatusNotifierHost-1"));
        return m_bus.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                     TrayIcon::watcherService(),
                                                     QStringLiteral("StatusNotifierHostRegistered")));
    }

private:
    QDBusConnection m_bus;
    QThread m_thread;
    FakeStatusNotifierWatcher m_watcher;
};

// The panel shows one icon of the program: once its registration came, one live item, and
// still one a moment later, when a second registration would have come too.
::testing::AssertionResult showsOneIcon(const TrayHost& host)
{
    if (!test::spinUntil([&] { return !host.liveItems().isEmpty(); }, 10s))
        return ::testing::AssertionFailure()
            << "no live item; registered: " << host.items().join(QLatin1Char(' ')).toStdString();
    test::spinFor(1s);
    const QStringList live = host.liveItems();
    if (live.size() != 1)
        return ::testing::AssertionFailure()
            << live.size() << " live items: " << live.join(QLatin1Char(' ')).toStdString();
    return ::testing::AssertionSuccess();
}

bool hostOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(TrayIcon::watcherService()).value();
}

} // namespace

// The application runs with its windows shown and no tray host on a session bus of the test's
// own: the programs of other tests running meanwhile neither register with its watcher nor
// see it.
class TrayHostAfterStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady());
        ASSERT_FALSE(hostOnBus()) << "the session already has a tray host";
        auto started = TirnApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        app->presentScenes();
        tray = app->trayIcon();
        ASSERT_NE(tray, nullptr);
    }
    void TearDown() override { app.reset(); }

    test::PrivateSecretService secrets;
    std::unique_ptr<TirnApp> app;
    TrayIcon* tray = nullptr;
};

TEST_F(TrayHostAfterStart, AHostStartedAfterTheApplicationShowsTheIconAndChangesTheQuitRule)
{
    EXPECT_FALSE(tray->isAvailable());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    TrayHost host;
    ASSERT_TRUE(host.arrive());
    ASSERT_TRUE(test::spinUntil([&] { return tray->isAvailable(); }, 10s));
    ASSERT_NE(tray->systemTrayIcon(), nullptr);
    EXPECT_TRUE(tray->systemTrayIcon()->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // The icon really went to the host, once.
    EXPECT_TRUE(test::spinUntil([&] { return !host.items().isEmpty(); }, 10s));
    EXPECT_TRUE(showsOneIcon(host));

    host.leave();
    ASSERT_TRUE(test::spinUntil([&] { return !tray->isAvailable(); }, 10s));
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    // And back again: the icon is given to the new host.
    const qsizetype registered = host.items().size();
    ASSERT_TRUE(host.arrive());
    ASSERT_TRUE(test::spinUntil([&] { return tray->isAvailable(); }, 10s));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(test::spinUntil([&] { return host.items().size() > registered; }, 10s));
    EXPECT_TRUE(showsOneIcon(host));
}

// A watcher that restarts (the panel's process restarted) has lost its list: the icon is given
// to the new one, once, whether the tray saw it gone or it came back before.
TEST_F(TrayHostAfterStart, AWatcherThatRestartsShowsTheIconOnce)
{
    TrayHost host;
    ASSERT_TRUE(host.arrive());
    ASSERT_TRUE(test::spinUntil([&] { return tray->isAvailable(); }, 10s));
    ASSERT_TRUE(showsOneIcon(host));
    for (const bool seenGone : {true, false, true}) {
        SCOPED_TRACE(seenGone ? "after the tray saw it gone" : "back at once");
        host.leave();
        if (seenGone) {
            ASSERT_TRUE(test::spinUntil([&] { return !tray->isAvailable(); }, 10s));
        }
        ASSERT_TRUE(host.arrive());
        EXPECT_TRUE(showsOneIcon(host));
        EXPECT_TRUE(tray->isAvailable());
        EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    }
}

TEST_F(TrayHostAfterStart, APanelThatRegistersWithTheWatcherLaterGetsTheIcon)
{
    // The watcher is up, the panel not yet: nothing shows the icon, and closing the window quits.
    TrayHost host(false);
    ASSERT_TRUE(host.arrive());
    test::spinFor(1s);
    EXPECT_FALSE(tray->isAvailable());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    ASSERT_TRUE(host.panelRegisters());
    ASSERT_TRUE(test::spinUntil([&] { return tray->isAvailable(); }, 10s));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(test::spinUntil([&] { return !host.items().isEmpty(); }, 10s));
    EXPECT_TRUE(showsOneIcon(host));
}

// The host draws the menu from the entries' texts, without the rule of the menus drawn here nor
// their tool tips: a mode named with 200 characters reaches it ended by "…", in the active
// mode's line and in the modes' list, and a recent dictation of 48 characters whole.
TEST_F(TrayHostAfterStart, TheMenuSentToTheHostEndsALongNameAsTheMenusShowIt)
{
    QString name = QStringLiteral("Courriel très formel pour la direction, relu deux fois ");
    while (name.size() < 200)
        name += QStringLiteral("et poli ");
    name.truncate(200);
    auto mode = std::make_shared<TranscriptionMode>(name);
    app->mainContext().insert(mode);
    const QString fortyEight = QStringLiteral("Quarante-huit caractères exactement, pas un de plus").left(48);
    app->mainContext().insert(std::make_shared<Transcription>(fortyEight, 2.0, QStringLiteral("Normal"),
                                                              QStringLiteral("groq"), QStringLiteral("w"), false));
    ASSERT_TRUE(app->mainContext().save());
    app->dictation().selectMode(*mode);

    TrayHost host;
    ASSERT_TRUE(host.arrive());
    ASSERT_TRUE(test::spinUntil([&] { return tray->isAvailable() && !host.items().isEmpty(); }, 10s));
    EXPECT_TRUE(tray->hostDrawsTheMenu());
    ASSERT_TRUE(showsOneIcon(host));
    const QString item = host.liveItems().value(0);
    // The menu follows the store's change once its reads come back: the host is asked again
    // until it shows the new mode, or the time is over.
    QString layout;
    QString failure;
    const QDeadlineTimer deadline(10s);
    do {
        QProcess reader;
        reader.start(QStringLiteral("gdbus"),
                     {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), item,
                      QStringLiteral("--object-path"), QStringLiteral("/MenuBar"), QStringLiteral("--method"),
                      QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("--"), QStringLiteral("0"),
                      QStringLiteral("-1"), QStringLiteral("[]")});
        // This process answers the call meanwhile.
        ASSERT_TRUE(test::spinUntil([&] { return reader.state() == QProcess::NotRunning; }, 20s));
        layout = QString::fromUtf8(reader.readAllStandardOutput());
        failure = reader.exitCode() == 0 ? QString() : QString::fromUtf8(reader.readAllStandardError());
        if (failure.isEmpty() && layout.contains(name.left(20)) && layout.contains(fortyEight))
            break;
        test::spinFor(200ms);
    } while (!deadline.hasExpired());
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_TRUE(layout.contains(QStringLiteral("Mode actif : ") + name.left(20))) << qPrintable(layout.left(3000));
    EXPECT_FALSE(layout.contains(name)) << "the whole name";
    EXPECT_EQ(layout.count(name.left(20)), 2) << "the active mode's line and the modes' list";
    const QString cut = QRegularExpression::escape(name.left(20)) + QStringLiteral("[^']*…'");
    EXPECT_TRUE(layout.contains(QRegularExpression(QStringLiteral("'Mode actif : ") + cut)))
        << "the active mode's line ends with \"…\"";
    EXPECT_TRUE(layout.contains(QRegularExpression(QStringLiteral("'") + cut))) << "so does the mode's entry";
    EXPECT_TRUE(layout.contains(QLatin1Char('\'') + fortyEight + QLatin1Char('\''))) << "the recent dictation whole";
}

TEST(TrayHostX11, ALaterLaunchBringsBackAMinimisedMainWindow)
{
    auto started = TirnApp::start();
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

/*
 * Runs MediaPauser against fake MPRIS players on a dbus-daemon started for each test, so the
 * players of the user's own session are not touched. SetUp starts the daemon, reads the address it
 * prints and connects the pauser; each FakePlayer then joins through a connection of its own.
 * Pause and Play arrive over D-Bus and change the status and counters that the tests compare. The
 * pauser's methods are coroutines, awaited to their end except where a resume has to overlap a
 * pause.
 */
#include "dictation/MediaPauser.h"

#include "base/SettingsSuite.h"
#include "platform/linux/MprisMediaPlayers.h"
#include "support/Await.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace tirn {

// An MPRIS player living on a connection of its own to the private bus.
class FakePlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
public:
    // Qt keeps connections by name, so two players alive at once need different names or they
    // would share one connection.
    FakePlayer(const QString& address, const QString& name, const QString& status)
        : m_connectionName(QStringLiteral("player-") + name), m_status(status)
    {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_connectionName));
        // The object is exported before the service name is taken, so whoever sees the name finds
        // a player that can answer.
        m_bus->registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        registered = m_bus->registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name);
    }
    ~FakePlayer() override { quit(); }

    QString playbackStatus() const { return m_status; }
    void quit()
    {
        // The handle is dropped first because Qt closes a connection only once no QDBusConnection
        // refers to it. The bus then frees the service name. The check lets the destructor run
        // after an explicit quit.
        if (m_bus) {
            m_bus.reset();
            QDBusConnection::disconnectFromBus(m_connectionName);
        }
    }

    bool registered = false;
    int pauses = 0;
    int plays = 0;

public Q_SLOTS:
    void Pause()
    {
        ++pauses;
        m_status = QStringLiteral("Paused");
    }
    void Play()
    {
        ++plays;
        m_status = QStringLiteral("Playing");
    }

private:
    QString m_connectionName;
    QString m_status;
    std::unique_ptr<QDBusConnection> m_bus;
};

// Lets a test poll for the end of a task it does not await. The flag must outlive the coroutine,
// which writes to it last.
QCoro::Task<> flagWhenDone(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

class MediaPauserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without --nofork the daemon would leave this child process, and kill in TearDown would
        // miss it. The address goes to standard output, where QProcess can read it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(test::spinUntil([&] { return m_daemon.canReadLine(); }));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("pauser")));
        ASSERT_TRUE(m_bus->isConnected());
        m_pauser = std::make_unique<MediaPauser>(std::make_shared<MprisMediaPlayers>(*m_bus));
    }
    void TearDown() override
    {
        // The pauser and the handle hold the connection, so they go before it is closed by name,
        // and the daemon is stopped last.
        m_pauser.reset();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("pauser"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<MediaPauser> m_pauser;
};

TEST_F(MediaPauserTest, PausesWhatPlaysAndResumesExactlyThat)
{
    FakePlayer playing(m_address, QStringLiteral("spotify"), QStringLiteral("Playing"));
    FakePlayer paused(m_address, QStringLiteral("vlc"), QStringLiteral("Paused"));
    // The status is matched without regard to case, so this player is paused and resumed like the
    // first.
    FakePlayer shouting(m_address, QStringLiteral("odd"), QStringLiteral("PLAYING"));
    ASSERT_TRUE(playing.registered && paused.registered && shouting.registered);

    test::await(m_pauser->pauseIfPlaying());
    EXPECT_EQ(playing.pauses, 1);
    EXPECT_EQ(shouting.pauses, 1);
    EXPECT_EQ(paused.pauses, 0);
    EXPECT_EQ(playing.playbackStatus(), QStringLiteral("Paused"));

    test::await(m_pauser->resumeIfPaused());
    EXPECT_EQ(playing.plays, 1);
    EXPECT_EQ(shouting.plays, 1);
    EXPECT_EQ(paused.plays, 0);
    EXPECT_EQ(paused.playbackStatus(), QStringLiteral("Paused"));

    // What was resumed is forgotten: a second resume does nothing.
    test::await(m_pauser->resumeIfPaused());
    EXPECT_EQ(playing.plays, 1);
}

TEST_F(MediaPauserTest, PlayerThatQuitIsNotRelaunchedNorItsSuccessorPlayed)
{
    auto player = std::make_unique<FakePlayer>(m_address, QStringLiteral("spotify"), QStringLiteral("Playing"));
    test::await(m_pauser->pauseIfPlaying());
    ASSERT_EQ(player->pauses, 1);
    player.reset();

    // Another process takes the same name (the user reopened the player) while paused.
    FakePlayer reopened(m_address, QStringLiteral("spotify"), QStringLiteral("Paused"));
    ASSERT_TRUE(reopened.registered);
    test::await(m_pauser->resumeIfPaused());
    // The successor has the expected name and the Paused status, so neither is enough for a resume
    // to play it.
    EXPECT_EQ(reopened.plays, 0);
}

TEST_F(MediaPauserTest, SettingOffPausesNothing)
{
    SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
    FakePlayer playing(m_address, QStringLiteral("spotify"), QStringLiteral("Playing"));
    test::await(m_pauser->pauseIfPlaying());
    test::await(m_pauser->resumeIfPaused());
    EXPECT_EQ(playing.pauses, 0);
    EXPECT_EQ(playing.plays, 0);
}

TEST_F(MediaPauserTest, SecondPauseForgetsTheFirst)
{
    FakePlayer playing(m_address, QStringLiteral("spotify"), QStringLiteral("Playing"));
    test::await(m_pauser->pauseIfPlaying());
    // The player is already paused by now, so this call finds nothing playing and replaces what
    // the first one remembered with nothing.
    test::await(m_pauser->pauseIfPlaying());
    test::await(m_pauser->resumeIfPaused());
    EXPECT_EQ(playing.pauses, 1);
    EXPECT_EQ(playing.plays, 0);
}

TEST_F(MediaPauserTest, ResumeDuringPauseGivesThePlayerBack)
{
    FakePlayer playing(m_address, QStringLiteral("spotify"), QStringLiteral("Playing"));
    bool pauseDone = false;
    // The task starts running here and is still under way when the resume below is called.
    auto pause = flagWhenDone(m_pauser->pauseIfPlaying(), &pauseDone);
    // The dictation ends before the pause got through its players.
    test::await(m_pauser->resumeIfPaused());
    ASSERT_TRUE(test::spinUntil([&] { return pauseDone; }));
    // Either the pause did not reach the player (0 and 0) or it was undone (1 and 1); both are
    // accepted, as long as the player ends up playing.
    EXPECT_EQ(playing.pauses, playing.plays);
    EXPECT_EQ(playing.playbackStatus(), QStringLiteral("Playing"));
}

} // namespace tirn

#include "MediaPauserTest.moc"

#include "platform/linux/FreedesktopSystemSounds.h"

#include "base/DebugLog.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// The exit code is not looked at: a pactl that cannot start or reach a server simply gives empty
// text, which callers read as nothing found.
QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The index of the session's null sink, as `pactl list short sinks` gives it.
QString nullSinkIndex()
{
    // Fields are separated by tabs, index first and name second: "1", tab, "tirn_null" gives "1".
    // No such sink gives an empty string.
    for (const QString& line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).split('\n'))
        if (line.section('\t', 1, 1) == QLatin1String("tirn_null"))
            return line.section('\t', 0, 0);
    return {};
}

// Records what the null sink plays, through its monitor, as 16-bit mono.
class SinkMonitor {
public:
    SinkMonitor()
    {
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("-d"), QStringLiteral("tirn_null.monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    ~SinkMonitor()
    {
        // parec records until it is ended, so it is killed, then waited for so that the QProcess
        // is not destroyed with its child still running.
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // True once the monitor delivers (silence or sound).
    bool waitUntilListening()
    {
        // Call this before the first sound: what plays before parec is connected is never
        // captured.
        return test::spinUntil([this] { return read() > 0; }, std::chrono::seconds(5));
    }
    // Forgets what was heard so far.
    void clear()
    {
        // Takes in what the pipe still holds before emptying, so those bytes do not count as heard
        // later.
        read();
        m_heard.clear();
    }
    // The loudest sample heard since the last clear.
    int peak()
    {
        // Everything since the last clear is scanned again, so a short sound between two polls
        // still counts. An odd last byte is half a sample and is left out: 5 bytes give 2 samples.
        // Widening to int lets -32768 become 32768 without overflow.
        read();
        int loudest = 0;
        const auto* samples = reinterpret_cast<const qint16*>(m_heard.constData());
        for (qsizetype i = 0; i < m_heard.size() / 2; ++i)
            loudest = std::max(loudest, std::abs(int(samples[i])));
        return loudest;
    }

private:
    // Waits up to 10 ms for output and returns the total held since the last clear, not just what
    // is new.
    qsizetype read()
    {
        m_process.waitForReadyRead(10);
        m_heard += m_process.readAllStandardOutput();
        return m_heard.size();
    }

    QProcess m_process;
    QByteArray m_heard;
};

bool hasSoundServer()
{
    // The variable alone is not enough: the sink's name shows that the server answers and is the
    // one set up for these tests.
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER") && !nullSinkIndex().isEmpty();
}

constexpr int kAudible = 1000; // of 32767: well above silence, well below any theme sound

// The system's freedesktop sound theme, seen from the test's own data folder.
bool offerSystemSoundTheme()
{
    const QString system = QStringLiteral("/usr/share/sounds/freedesktop");
    const QString sounds = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("sounds"));
    QDir().mkpath(sounds);
    // A link that is already there makes this fail harmlessly, so each test can call it; the check
    // below, made through the link, decides.
    QFile::link(system, sounds + QStringLiteral("/freedesktop"));
    return QFileInfo(sounds + QStringLiteral("/freedesktop/stereo/complete.oga")).isFile();
}

// What the sounds asked of the library, in order.
struct AskedEvents {
    // Shared, so that every copy of the player writes to the one list the test reads.
    std::shared_ptr<QList<FreedesktopSystemSounds::Event>> events =
        std::make_shared<QList<FreedesktopSystemSounds::Event>>();
    FreedesktopSystemSounds::Player player() const
    {
        return [events = events](const FreedesktopSystemSounds::Event& e) {
            events->append(e);
            return 0;
        };
    }
};

} // namespace

// The lists are compared whole, so order counts too, and neither the unknown name nor the empty
// one may add an event.
TEST(FreedesktopSystemSounds, EachSoundIsTheThemesEventByIdAndTheDesktopsChoiceHolds)
{
    struct Case {
        const char* label;
        FreedesktopSystemSounds::DesktopChoice choice;
        QList<FreedesktopSystemSounds::Event> expected;
    };
    const Case cases[] = {
        {"default theme",
         {true, QString()},
         {{"audio-volume-change", "Début de la dictée", ""},
          {"complete", "Dictée terminée", ""},
          {"bell", "Alerte", ""}}},
        {"the user's theme",
         {true, "ocean"},
         {{"audio-volume-change", "Début de la dictée", "ocean"},
          {"complete", "Dictée terminée", "ocean"},
          {"bell", "Alerte", "ocean"}}},
        {"event sounds off", {false, "ocean"}, {}},
    };
    for (const Case& c : cases) {
        AskedEvents asked;
        FreedesktopSystemSounds sounds(asked.player(), [choice = c.choice] { return choice; });
        sounds.play("Pop");
        sounds.play("Glass");
        sounds.beep();
        sounds.play("Basso");
        sounds.play("");
        sounds.waitUntilIdle();
        EXPECT_EQ(*asked.events, c.expected) << c.label;
    }
    debuglog_testing::flush();
    const QString log = readDebugLog();
    // One of the three has event sounds off, so an unknown name is logged even when nothing would
    // be played.
    EXPECT_EQ(log.count("unknown sound \"Basso\", nothing played"), 3) << "once for each of the three players";
}

TEST(FreedesktopSystemSounds, ASoundThatHoldsThePlayerNeverHoldsTheCaller)
{
    // The player blocks on this promise. If play() waited for its sound, the first call below
    // would never return.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    FreedesktopSystemSounds sounds(
        [&started, released](const FreedesktopSystemSounds::Event&) {
            ++started;
            released.wait();
            return 0;
        },
        [] { return FreedesktopSystemSounds::DesktopChoice{}; });
    sounds.play("Pop");
    sounds.play("Glass");
    // Both calls came back while the first sound still holds the player.
    ASSERT_TRUE(test::spinUntil([&] { return started.load() == 1; }));
    // Must come before waitUntilIdle, which would otherwise wait for a player that never finishes.
    // The shared future then lets the second sound through at once.
    release.set_value();
    sounds.waitUntilIdle();
    EXPECT_EQ(started.load(), 2);
}

TEST(FreedesktopSystemSounds, TheDictationSoundsReachTheOutput)
{
    if (!hasSoundServer())
        GTEST_SKIP() << "no test sound server";
    ASSERT_TRUE(offerSystemSoundTheme()) << "the freedesktop sound theme is not installed";
    SinkMonitor monitor;
    ASSERT_TRUE(monitor.waitUntilListening());
    FreedesktopSystemSounds sounds(FreedesktopSystemSounds::canberraPlayer(QStringLiteral("pulse")),
                                   [] { return FreedesktopSystemSounds::DesktopChoice{}; });
    const std::function<void()> plays[] = {[&] { sounds.play("Pop"); }, [&] { sounds.play("Glass"); },
                                           [&] { sounds.beep(); }};
    for (const auto& play : plays) {
        // Without this, the peak of the sound before would satisfy the check for the next.
        monitor.clear();
        play();
        EXPECT_TRUE(test::spinUntil([&] { return monitor.peak() > kAudible; }, std::chrono::seconds(5)))
            << "peak " << monitor.peak();
    }
    sounds.waitUntilIdle();
    debuglog_testing::flush();
    EXPECT_FALSE(readDebugLog().contains(QStringLiteral("not played"))) << readDebugLog().toStdString();
}

TEST(FreedesktopSystemSounds, SoundsGoingWhileTheyPlayEndNothing)
{
    if (!hasSoundServer())
        GTEST_SKIP() << "no test sound server";
    ASSERT_TRUE(offerSystemSoundTheme()) << "the freedesktop sound theme is not installed";
    // As at the end of a run: the player goes while its sound is still uploaded or heard.
    for (int i = 0; i < 12; ++i) {
        FreedesktopSystemSounds sounds(FreedesktopSystemSounds::canberraPlayer(QStringLiteral("pulse")),
                                       [] { return FreedesktopSystemSounds::DesktopChoice{}; });
        sounds.play(i % 2 ? "Glass" : "Pop");
        sounds.waitUntilIdle();
        // The pause grows from 0 to 110 ms in steps of 10, so the player is destroyed at a
        // different point of the sound each round.
        test::spinFor(std::chrono::milliseconds(i * 10));
    }
    // There is no value to compare: the test passes if the process survives all the rounds.
    SUCCEED();
}

TEST(FreedesktopSystemSounds, AMissingSoundServerIsHarmlessAndSaidOnce)
{
    ::setenv("PULSE_SERVER",
             QFile::encodeName(test::TestEnvironment::root() + QStringLiteral("/no-server.sock"))
                 .prepend("unix:")
                 .constData(),
             1);
    {
        FreedesktopSystemSounds sounds(FreedesktopSystemSounds::canberraPlayer(QStringLiteral("pulse")),
                                       [] { return FreedesktopSystemSounds::DesktopChoice{}; });
        for (int i = 0; i < 3; ++i)
            sounds.play("Glass");
        sounds.waitUntilIdle();
    }
    debuglog_testing::flush();
    const QString log = readDebugLog();
    // "complete" is the event behind "Glass": three failed plays on one player must leave a single
    // line.
    EXPECT_EQ(log.count(QStringLiteral("APP Sounds: sound \"complete\" not played (")), 1) << log.toStdString();
}

} // namespace tirn

#include "platform/linux/FreedesktopSystemSounds.h"

#include "base/DebugLog.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tirn {

namespace {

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
    for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).split('\n'))
        if (line.section('\t', 1, 1) == QLatin1String("tirn_null"))
            return line.section('\t', 0, 0);
    return {};
}

// The streams this process plays on the null sink.
int ownStreamsOnNullSink()
{
    const QString sink = nullSinkIndex();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    int count = 0;
    const QString all = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    for (const QString& block : all.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)) {
        const bool ours = block.contains(QStringLiteral("application.process.id = \"") + pid + QLatin1Char('"'));
        const QRegularExpressionMatch onSink = QRegularExpression(QStringLiteral("\\n\\s*Sink: (\\d+)")).match(block);
        if (ours && onSink.hasMatch() && onSink.captured(1) == sink)
            ++count;
    }
    return count;
}

// Records what the null sink plays, through its monitor, as 16-bit mono.
class SinkMonitor {
public:
    SinkMonitor()
    {
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("tirn_null.monitor"), QStringLiteral("--raw"),
                                                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    ~SinkMonitor()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // True once the monitor delivers (silence or sound).
    bool waitUntilListening()
    {
        return test::spinUntil([this] { return read() > 0; }, std::chrono::seconds(5));
    }
    // Forgets what was heard so far.
    void clear()
    {
        read();
        m_heard.clear();
    }
    // The loudest sample heard since the last clear.
    int peak()
    {
        read();
        int loudest = 0;
        const auto* samples = reinterpret_cast<const qint16*>(m_heard.constData());
        for (qsizetype i = 0; i < m_heard.size() / 2; ++i)
            loudest = std::max(loudest, std::abs(int(samples[i])));
        return loudest;
    }

private:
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
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER") && !nullSinkIndex().isEmpty();
}

constexpr int kAudible = 1000;  // of 32767: well above silence, well below any theme sound
constexpr int kSilent = 16;

} // namespace

TEST(FreedesktopSystemSounds, TheDictationSoundsReachTheOutput)
{
    if (!hasSoundServer())
        GTEST_SKIP() << "no test sound server";
    ASSERT_TRUE(QFileInfo(QDir(FreedesktopSystemSounds::defaultThemeFolder()).filePath("complete.oga")).isFile())
        << "the freedesktop sound theme is not installed";
    SinkMonitor monitor;
    ASSERT_TRUE(monitor.waitUntilListening());
    FreedesktopSystemSounds sounds;

    // Each sound is heard on the output, on a stream of this process, which goes once it
    // has played.
    const std::function<void()> plays[] = {[&] { sounds.play("Pop"); }, [&] { sounds.play("Glass"); },
                                           [&] { sounds.beep(); }};
    for (const auto& play : plays) {
        monitor.clear();
        play();
        EXPECT_TRUE(test::spinUntil([&] { return ownStreamsOnNullSink() == 1; }, std::chrono::seconds(5)));
        EXPECT_TRUE(test::spinUntil([&] { return monitor.peak() > kAudible; }, std::chrono::seconds(5)))
            << "peak " << monitor.peak();
        EXPECT_TRUE(test::spinUntil([&] { return sounds.playingCount() == 0 && ownStreamsOnNullSink() == 0; },
                                    std::chrono::seconds(5)));
    }

    // Sounds may overlap: each gets its stream.
    sounds.play("Glass");
    sounds.play("Glass");
    EXPECT_TRUE(test::spinUntil([&] { return ownStreamsOnNullSink() == 2; }, std::chrono::seconds(5)));
}

TEST(FreedesktopSystemSounds, UnknownOrMissingSoundsPlayNothingAndSayItOnce)
{
    if (!hasSoundServer())
        GTEST_SKIP() << "no test sound server";
    const QString empty = test::TestEnvironment::root() + QStringLiteral("/no-theme");
    QDir().mkpath(empty);
    SinkMonitor monitor;
    ASSERT_TRUE(monitor.waitUntilListening());
    {
        FreedesktopSystemSounds themed;
        FreedesktopSystemSounds bare(empty);
        monitor.clear();
        for (int i = 0; i < 2; ++i) {
            themed.play("Basso");
            themed.play("");
            bare.play("Pop");
            bare.beep();
        }
        const auto logged = [](const QString& text) { return readDebugLog().count(text); };
        EXPECT_TRUE(test::spinUntil([&] { return logged("unavailable") == 2; }, std::chrono::seconds(5)));
        EXPECT_TRUE(test::spinUntil([&] { return logged("unknown sound") == 2; }, std::chrono::seconds(5)));
        test::spinFor(std::chrono::milliseconds(300));
        debuglog_testing::flush();
        const QString log = readDebugLog();
        EXPECT_EQ(log.count("unknown sound \"Basso\""), 1) << log.toStdString();
        EXPECT_EQ(log.count("unknown sound \"\""), 1) << log.toStdString();
        EXPECT_EQ(log.count("sound \"audio-volume-change\" unavailable (file missing)"), 1) << log.toStdString();
        EXPECT_EQ(log.count("sound \"bell\" unavailable (file missing)"), 1) << log.toStdString();
        EXPECT_EQ(ownStreamsOnNullSink(), 0);
        EXPECT_EQ(themed.playingCount() + bare.playingCount(), 0);
        EXPECT_LE(monitor.peak(), kSilent);
    }
}

} // namespace tirn

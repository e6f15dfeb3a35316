// The sound server goes away while the user imports a file of many dictations from the settings
// window, after the microphone's picker has asked it for the microphones: killed, or killed and its
// socket removed. The run goes on: the import ends and says so, the microphones are listed again,
// and a dictation started then says the microphone cannot be opened.
// The whole application on the session's X server, on a sound server of the test's own.
#include "RunningAppTest.h"
#include "backup/DataBackup.h"
#include "dictation/DictationController.h"
#include "platform/AudioInput.h"
#include "support/TestEnvironment.h"
#include "ui/settings/DataSettingsSection.h"
#include "ui/shell/Services.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr int importedDictations = 20000;

struct SoundServerEnd {
    const char* name;
    bool socketRemoved;
};

void PrintTo(const SoundServerEnd& end, std::ostream* os)
{
    *os << end.name;
}

QString writeDictations(int count)
{
    BackupPayload document;
    document.app = QStringLiteral("Tirn");
    document.exportedAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        TranscriptionDTO dictation;
        dictation.id = QUuid::createUuid();
        dictation.text = QStringLiteral("Dictée importée numéro %1, avec quelques mots autour.").arg(i);
        dictation.createdAt = document.exportedAt.addSecs(-60LL * (count - i));
        dictation.duration = 3;
        dictation.modeName = QStringLiteral("Normal");
        dictation.transcriptionProvider = QStringLiteral("groq");
        dictation.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
        document.transcriptions.push_back(dictation);
    }
    const QString path = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("dictations.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(DataBackup::encode(document).value()) <= 0)
        return {};
    return path;
}

} // namespace

class SoundServerGoneX11Test : public ::testing::WithParamInterface<SoundServerEnd>, public test::RunningAppTest {
protected:
    void SetUp() override
    {
        // The program's connection to the sound server is made on this one, from the start.
        m_socket = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("pulse.sock"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_server.setProcessEnvironment(environment);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
                        QStringLiteral("-L"), QStringLiteral("module-null-source source_name=silence")});
        ASSERT_TRUE(m_server.waitForStarted(10000)) << "pulseaudio is installed";
        ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(m_socket); }, 10s)) << "the sound server is up";
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_socket));
        RunningAppTest::SetUp();
    }

    void TearDown() override
    {
        RunningAppTest::TearDown();
        m_server.kill();
        m_server.waitForFinished(5000);
    }

    void endTheSoundServer()
    {
        m_server.kill();
        ASSERT_TRUE(m_server.waitForFinished(5000));
        if (GetParam().socketRemoved)
            QFile::remove(m_socket);
    }

    QString m_socket;
    QProcess m_server;
};

TEST_P(SoundServerGoneX11Test, TheRunGoesOnThroughAnImport)
{
    const QString path = writeDictations(importedDictations);
    ASSERT_FALSE(path.isEmpty());
    SettingsWindow* settings = showSettingsWhole();
    ASSERT_TRUE(settings) << "the settings window";
    auto* section = settings->findChild<DataSettingsSection*>();
    ASSERT_TRUE(section);
    // The microphones were asked for once the window showed.
    test::spinFor(2s);

    section->importFromFile(path);
    test::spinFor(300ms);
    endTheSoundServer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::spinUntil(
        [&] { return section->feedback() && section->feedback()->startsWith(QStringLiteral("Importé")); }, 3min))
        << section->feedback().value_or(QString()).toStdString();

    // The multimedia layer tries the server again on its own, and fails: the run goes on.
    test::spinFor(5s);
    QFuture<AudioInput::DeviceList> listing = AudioInput::listInputDevices();
    EXPECT_TRUE(test::spinUntil([&] { return listing.isFinished(); }, 10s)) << "the microphones are listed";
    DictationController& dictation = *app->services().dictation;
    test::await(dictation.start(DictationController::Trigger::window));
    EXPECT_TRUE(
        test::spinUntil([&] { return dictation.state() == RecordingState::idle && dictation.errorMessage(); }, 15s))
        << "a dictation that cannot open the microphone says so";
    EXPECT_TRUE(settings->isVisible()) << "the settings window is still there";
}

INSTANTIATE_TEST_SUITE_P(Ends, SoundServerGoneX11Test,
                         ::testing::Values(SoundServerEnd{"killed", false}, SoundServerEnd{"killedAndRemoved", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn

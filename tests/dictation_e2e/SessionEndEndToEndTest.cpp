// The real program's session ends in the middle of a dictation, and the session's runtime folder
// goes with it (a log-out removes it, a reboot empties it): what the user said is not lost. Asked
// to end while the vendor has not answered yet, killed while the user speaks or just into the
// speech, the next launch, at once, finds the dictation waiting in the offline queue with its
// audio. When the X server goes away under it, the program ends as a logout's signal ends it, and
// the dictation waits there already. Dictated from the toggle shortcut on an X server of the
// test's own, from the virtual microphone, to a fake vendor on loopback.
#include "RealProgramDictation.h"
#include "app/StoredRecords.h"
#include "dictation/PendingWait.h"
#include "dictation/RecordingsFolder.h"
#include "media/AudioFileConverter.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QProcess>

#include <atomic>
#include <csignal>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// How the session ends under the dictation.
enum class SessionEnd {
    termWhileTheVendorAnswers,  // a log-out's SIGTERM half a second after the stop
    killWhileTheUserSpeaks,     // a crash while recording
    killJustIntoTheSpeech,      // a crash 0.4 s after the user began to speak
    termJustIntoTheSpeech,      // a log-out's SIGTERM 0.3 s after the user began to speak
    displayLostWhileRecording,  // the X server ends 2 s into the recording
    displayCrashWhileRecording, // the X server dies (SIGKILL) 2 s into the recording
};

std::string sessionEndName(const ::testing::TestParamInfo<SessionEnd>& info)
{
    switch (info.param) {
    case SessionEnd::termWhileTheVendorAnswers:
        return "TerminatedWhileTheVendorAnswers";
    case SessionEnd::killWhileTheUserSpeaks:
        return "KilledWhileTheUserSpeaks";
    case SessionEnd::killJustIntoTheSpeech:
        return "KilledJustIntoTheSpeech";
    case SessionEnd::termJustIntoTheSpeech:
        return "TerminatedJustIntoTheSpeech";
    case SessionEnd::displayLostWhileRecording:
        return "DisplayLostWhileRecording";
    case SessionEnd::displayCrashWhileRecording:
        return "DisplayCrashWhileRecording";
    }
    return "unknown";
}

// The files and folders of the recordings that are not private to the user (0600, 0700).
QStringList notPrivate(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 07777) != wanted)
            found << path;
    }
    return found;
}

} // namespace

class SessionEndEndToEndTest : public ::testing::TestWithParam<SessionEnd>, protected test::RealProgramDictation {
protected:
    std::atomic<bool> answerHeld{true};

    void SetUp() override
    {
        prepare();
        // A vendor that takes 8 s to answer.
        server.on(groqSpeechPath, [this](const httplib::Request&, httplib::Response& res) {
            const auto limit = std::chrono::steady_clock::now() + 8s;
            while (answerHeld && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(10ms);
            res.set_content(R"({"text":"go forward ten meters"})", "application/json");
        });
    }

    void TearDown() override
    {
        answerHeld = false;
        feeder.reset();
    }

    // Starts a dictation and plays the sentence into it, ended by `signal` `seconds` into the speech.
    void endJustIntoTheSpeech(test::AppProcess& app, int signal, double seconds)
    {
        const QByteArray speech =
            test::MicFeeder::file(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
        feeder = std::make_unique<test::MicFeeder>(speech + test::MicFeeder::silence(30));
        ASSERT_TRUE(feeder->startHeld()) << "the test session provides the virtual microphone";
        ASSERT_TRUE(pressShortcut());
        ASSERT_TRUE(test::spinUntil([] { return !recordingsLeft().isEmpty(); }, 10s)) << "recording";
        feeder->release();
        ASSERT_TRUE(test::spinUntil([&] { return feeder->playedSeconds() >= seconds; }, 10s));
        ASSERT_TRUE(app.sendSignal(signal));
    }

    // The one dictation of the history, waiting for the user with the audio that was said.
    void expectItWaits(const std::vector<std::shared_ptr<Transcription>>& dictations, bool wholeSentence)
    {
        ASSERT_EQ(dictations.size(), 1u) << "the dictation is in the history, once";
        const Transcription& kept = *dictations.front();
        EXPECT_TRUE(kept.isOfflinePending()) << "waiting in the offline queue";
        const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
        ASSERT_TRUE(wait.has_value());
        EXPECT_EQ(wait->kind(), PendingWait::Kind::interrupted);
        EXPECT_TRUE(wait->waitsForTheUser()) << "sent only by the user's Relancer";
        if (wholeSentence) {
            EXPECT_EQ(heardInQueuedAudio(kept), QStringLiteral("go forward ten meters"))
                << "what the user said is kept";
        } else {
            const std::optional<PendingMeta> meta =
                PendingMeta::fromJson(kept.pendingRetryMetaJSON.value_or(QString()).toUtf8());
            ASSERT_TRUE(meta.has_value());
            const QString audio = QDir(OfflineTranscriptionQueue::pendingFolderURL()).filePath(meta->audioFile);
            EXPECT_GT(AudioFileConverter::durationSeconds(audio), 0.1) << "the first words are kept";
        }
        EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();
    }
};

TEST_P(SessionEndEndToEndTest, TheDictationWaitsWithItsAudio)
{
    const SessionEnd end = GetParam();
    const bool justIntoTheSpeech = end == SessionEnd::killJustIntoTheSpeech || end == SessionEnd::termJustIntoTheSpeech;
    {
        test::AppProcess app;
        if (justIntoTheSpeech) {
            launch(app);
            if (!HasFatalFailure())
                endJustIntoTheSpeech(app, end == SessionEnd::killJustIntoTheSpeech ? SIGKILL : SIGTERM,
                                     end == SessionEnd::killJustIntoTheSpeech ? 0.4 : 0.3);
        } else {
            launchAndSayTheSentence(app);
        }
        if (HasFatalFailure())
            return;
        switch (end) {
        case SessionEnd::termWhileTheVendorAnswers:
            ASSERT_TRUE(pressShortcut());
            ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }, 15s)) << "sent to the vendor";
            test::spinFor(500ms);
            ASSERT_TRUE(app.sendSignal(SIGTERM));
            break;
        case SessionEnd::killWhileTheUserSpeaks:
            EXPECT_EQ(notPrivate(RecordingsFolder::root()), QStringList()) << "the user's words are the user's alone";
            ASSERT_TRUE(app.sendSignal(SIGKILL));
            break;
        case SessionEnd::killJustIntoTheSpeech:
        case SessionEnd::termJustIntoTheSpeech:
            break;
        case SessionEnd::displayLostWhileRecording:
            ASSERT_TRUE(display.end(SIGTERM)) << "the X server ends";
            break;
        case SessionEnd::displayCrashWhileRecording:
            ASSERT_TRUE(display.end(SIGKILL)) << "the X server dies";
            break;
        }
        ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
        if (end != SessionEnd::killWhileTheUserSpeaks && end != SessionEnd::killJustIntoTheSpeech) {
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "an orderly end";
            EXPECT_EQ(app.exitCode(), 0) << qPrintable(app.standardError());
        }
    }
    feeder.reset();
    replaceTheRuntimeFolder();
    if (HasFatalFailure())
        return;
    if (end != SessionEnd::termWhileTheVendorAnswers && end != SessionEnd::killWhileTheUserSpeaks
        && end != SessionEnd::killJustIntoTheSpeech) {
        // Its end kept the dictation, as a logout's signal does, however little of it was said.
        EXPECT_EQ(server.requestCount(), 0u) << "nothing is sent while the run ends";
        expectItWaits(test::storedRecords<Transcription>(), !justIntoTheSpeech);
        if (!justIntoTheSpeech) {
            EXPECT_FALSE(test::debugLogLinesContaining(QStringLiteral("APP affichage perdu")).isEmpty());
        }
        return;
    }

    // The next session's launch comes at once.
    test::AppProcess next;
    launch(next);
    if (HasFatalFailure())
        return;
    std::vector<std::shared_ptr<Transcription>> dictations;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            dictations = test::storedRecords<Transcription>();
            return !dictations.empty();
        },
        15s));
    test::spinFor(500ms);
    dictations = test::storedRecords<Transcription>();
    next.stop();
    expectItWaits(dictations, end != SessionEnd::killJustIntoTheSpeech);
    EXPECT_EQ(server.requestCount(), end == SessionEnd::termWhileTheVendorAnswers ? 1u : 0u)
        << "nothing was sent again on its own";
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndEndToEndTest,
                         ::testing::Values(SessionEnd::termWhileTheVendorAnswers, SessionEnd::killWhileTheUserSpeaks,
                                           SessionEnd::killJustIntoTheSpeech, SessionEnd::termJustIntoTheSpeech,
                                           SessionEnd::displayLostWhileRecording,
                                           SessionEnd::displayCrashWhileRecording),
                         sessionEndName);

} // namespace tirn

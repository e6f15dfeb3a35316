// A dictation into a note of the real program outlives the end of its run, however it ends: killed,
// asked to end by a log-out's signal, a hang-up or "Quitter Tirn", or left by its X server, two
// seconds into the speech, or asked to end while the vendor answers. The session's runtime folder goes with the run; the next launch finds
// the dictation waiting with its audio for "Relancer", which puts its text into the note it was
// dictated into. Dictated with the note's microphone on an X server of the test's own, from the
// virtual microphone, to a fake vendor on loopback.
#include "RealProgramDictation.h"
#include "app/NoteTyping.h"
#include "app/StoredRecords.h"
#include "dictation/PendingWait.h"
#include "model/Note.h"
#include "support/EndRequests.h"

#include <QProcess>

#include <atomic>
#include <csignal>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// How the run of a note's dictation ends.
enum class NoteRunEnd { killed, terminated, hungUp, quitterTirn, displayLost, terminatedWhileTheVendorAnswers };

std::string noteRunEndName(const ::testing::TestParamInfo<NoteRunEnd>& info)
{
    switch (info.param) {
    case NoteRunEnd::killed:
        return "Killed";
    case NoteRunEnd::terminated:
        return "Terminated";
    case NoteRunEnd::hungUp:
        return "HungUp";
    case NoteRunEnd::quitterTirn:
        return "QuitterTirn";
    case NoteRunEnd::displayLost:
        return "DisplayLost";
    case NoteRunEnd::terminatedWhileTheVendorAnswers:
        return "TerminatedWhileTheVendorAnswers";
    }
    return "unknown";
}

const QString noteHeard = QStringLiteral("go forward ten meters");

// The one note of the store.
std::shared_ptr<Note> theNote()
{
    const std::vector<std::shared_ptr<Note>> notes = test::storedRecords<Note>();
    return notes.size() == 1 ? notes.front() : nullptr;
}

} // namespace

class NoteDictationRunEndEndToEndTest : public ::testing::TestWithParam<NoteRunEnd>,
                                        protected test::RealProgramDictation {
protected:
    std::atomic<bool> answerHeld{false};

    void SetUp() override
    {
        prepare();
        test::storeANote(QStringLiteral("Courses"), QStringLiteral("abc"));
        // The vendor answers at once, or only once let go.
        server.on(groqSpeechPath, [this](const httplib::Request&, httplib::Response& res) {
            const auto limit = std::chrono::steady_clock::now() + 30s;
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

    // The note's microphone, in the editor's toolbar.
    bool clickTheMicrophone(const QString& window) const { return clickAt(window, 836, 48); }

    // Opens the note and dictates into it: returns two seconds into the speech, recording.
    void dictateIntoTheNote(const QString& window)
    {
        ASSERT_TRUE(test::openTheFirstNote(display, window));
        const QByteArray speech =
            test::MicFeeder::file(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
        feeder = std::make_unique<test::MicFeeder>(speech + test::MicFeeder::silence(30));
        ASSERT_TRUE(feeder->startHeld()) << "the test session provides the virtual microphone";
        ASSERT_TRUE(clickTheMicrophone(window));
        ASSERT_TRUE(test::spinUntil([] { return !recordingsLeft().isEmpty(); }, 10s)) << "recording";
        feeder->release();
        ASSERT_TRUE(test::spinUntil([&] { return feeder->playedSeconds() >= 2.0; }, 15s));
    }

    void endTheRun(test::AppProcess& app, const QString& window, NoteRunEnd end)
    {
        switch (end) {
        case NoteRunEnd::killed:
            ASSERT_TRUE(app.sendSignal(SIGKILL));
            break;
        case NoteRunEnd::terminated:
            ASSERT_TRUE(app.sendSignal(SIGTERM));
            break;
        case NoteRunEnd::hungUp:
            ASSERT_TRUE(app.sendSignal(SIGHUP));
            break;
        case NoteRunEnd::quitterTirn:
            ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
            break;
        case NoteRunEnd::displayLost:
            ASSERT_TRUE(display.end(SIGTERM)) << "the X server ends";
            break;
        case NoteRunEnd::terminatedWhileTheVendorAnswers:
            answerHeld = true;
            ASSERT_TRUE(clickTheMicrophone(window)) << "the stop";
            ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }, 15s)) << "sent to the vendor";
            test::spinFor(1s);
            ASSERT_TRUE(app.sendSignal(SIGTERM));
            break;
        }
        ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
        if (end != NoteRunEnd::killed) {
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "an orderly end";
            EXPECT_EQ(app.exitCode(), 0) << qPrintable(app.standardError());
        }
    }
};

TEST_P(NoteDictationRunEndEndToEndTest, TheDictationWaitsAndRelancerPutsItsTextIntoTheNote)
{
    const NoteRunEnd end = GetParam();
    const std::shared_ptr<Note> note = theNote();
    ASSERT_TRUE(note);
    {
        test::AppProcess app;
        launch(app);
        if (HasFatalFailure())
            return;
        const std::optional<QString> window = test::focusedMainWindow(display);
        ASSERT_TRUE(window) << "the main window is on screen";
        dictateIntoTheNote(*window);
        if (HasFatalFailure())
            return;
        endTheRun(app, *window, end);
        if (HasFatalFailure())
            return;
    }
    feeder.reset();
    answerHeld = false;
    const size_t sentBefore = server.requestCount();
    replaceTheRuntimeFolder();
    if (HasFatalFailure())
        return;
    if (end == NoteRunEnd::displayLost) {
        // Without its display the run ends as a log-out's signal ends it: the dictation waits for
        // its note already (no display is left to relaunch it from; the other ends show that).
        const std::vector<std::shared_ptr<Transcription>> dictations = test::storedRecords<Transcription>();
        ASSERT_EQ(dictations.size(), 1u) << "the dictation is in the history as the run ends";
        EXPECT_TRUE(dictations.front()->isOfflinePending());
        const std::optional<PendingMeta> meta =
            PendingMeta::fromJson(dictations.front()->pendingRetryMetaJSON.value_or(QString()).toUtf8());
        ASSERT_TRUE(meta.has_value());
        EXPECT_EQ(meta->noteRecordID(), note->id) << "it names its note";
        EXPECT_EQ(heardInQueuedAudio(*dictations.front()).split(QLatin1Char(' ')).value(0), QStringLiteral("go"))
            << "the words said are kept";
        EXPECT_EQ(server.requestCount(), 0u) << "nothing is sent while the run ends";
        return;
    }
    // The next launch tells the files of earlier runs by their time, to the second.
    test::spinFor(1100ms);

    test::AppProcess next;
    launch(next);
    if (HasFatalFailure())
        return;
    std::vector<std::shared_ptr<Transcription>> dictations;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            dictations = test::storedRecords<Transcription>();
            return !dictations.empty();
        },
        15s))
        << "the dictation is in the history";
    test::spinFor(1s);
    dictations = test::storedRecords<Transcription>();
    ASSERT_EQ(dictations.size(), 1u) << "once";
    const Transcription& kept = *dictations.front();
    EXPECT_TRUE(kept.isOfflinePending()) << "waiting in the offline queue";
    const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_TRUE(wait->waitsForTheUser()) << "sent only by the user's Relancer";
    const std::optional<PendingMeta> meta =
        PendingMeta::fromJson(kept.pendingRetryMetaJSON.value_or(QString()).toUtf8());
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->noteRecordID(), note->id) << "it names its note";
    EXPECT_GT(kept.duration, 1.5) << "the words said are kept";
    EXPECT_EQ(server.requestCount(), sentBefore) << "nothing is sent again on its own";
    EXPECT_EQ(theNote()->content, QStringLiteral("abc"));

    // "Relancer", on the history page, sends it once, and its text goes into the note.
    relaunchTheNewestDictation();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(test::spinUntil(
        [] {
            const std::shared_ptr<Note> now = theNote();
            return now && now->content == QStringLiteral("abc\n") + noteHeard;
        },
        15s))
        << "the note holds: " << qPrintable(theNote() ? theNote()->content : QStringLiteral("<no note>"));
    test::spinFor(500ms);
    next.stop();
    EXPECT_EQ(server.requestCount(), sentBefore + 1) << "sent once";
    const std::vector<std::shared_ptr<Transcription>> done = test::storedRecords<Transcription>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done.front()->isOfflinePending());
    EXPECT_EQ(done.front()->text, noteHeard);
    EXPECT_TRUE(done.front()->modeName.endsWith(QStringLiteral(" (note)"))) << qPrintable(done.front()->modeName);
    EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, NoteDictationRunEndEndToEndTest,
                         ::testing::Values(NoteRunEnd::killed, NoteRunEnd::terminated, NoteRunEnd::hungUp,
                                           NoteRunEnd::quitterTirn, NoteRunEnd::displayLost,
                                           NoteRunEnd::terminatedWhileTheVendorAnswers),
                         noteRunEndName);

} // namespace tirn

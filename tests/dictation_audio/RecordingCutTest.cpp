// A dictation whose recording the disk stops taking (a full disk: here a small one of the test's
// own, mounted where recordings go) is cut there, told at once and kept: it ends without being
// sent or pasted, the page and a desktop notification say the recording was cut, and what its
// file holds waits in the history, with that length, for the user's "Relancer". Recorded from
// the session's virtual microphone.
#include "core/SharedDefaults.h"
#include "dictation/AudioRecorder.h"
#include "dictation/NoteRuns.h"
#include "dictation/NotifyingDictationFixture.h"
#include "dictation/PendingWait.h"
#include "dictation/RecordingsFolder.h"
#include "dictation_audio/MicFeeder.h"
#include "media/AudioFileConverter.h"
#include "model/Note.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/RecordingsLeft.h"
#include "support/SmallDisk.h"

using namespace std::chrono_literals;

namespace tirn {

class RecordingCutTest : public test::NotifyingDictationFixture {
protected:
    void SetUp() override
    {
        NotifyingDictationFixture::SetUp();
        // A controller whose offline queue is the test's own, over the fixture's store.
        controller = std::make_unique<DictationController>(test::sharedCollaborators(queue));
        controller->setModelContext(context.get());
        controller->claude().setBaseUrl(server.baseUrl());
        controller->setSounds(&sounds);
        controller->setOverlay(&overlay);
        controller->setClipboard(&clipboard);
        controller->setTextInsertion(&insertion);
        controller->setNotifications(notifications.get());
        queue.start(&controller->transcription(), &controller->claude(), context.get());
    }

    OfflineTranscriptionQueue queue{std::make_unique<FakeNetworkPathMonitor>(), CategorizationManager::shared()};
};

TEST_F(RecordingCutTest, ARecordingCutByAFullDiskIsToldAndKeptForARetry)
{
    // Room for a few seconds of a recording.
    test::SmallDisk disk(RecordingsFolder::root(), 56);
    if (!disk.isReady())
        GTEST_SKIP() << qPrintable(disk.problem());
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("jamais envoyé")));
    test::MicFeeder feeder(test::MicFeeder::sine(1.0, 0.3));
    ASSERT_TRUE(feeder.start()) << "the test session provides the virtual microphone";

    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording);
    // The user goes on speaking; the dictation ends on its own once the disk is full.
    ASSERT_TRUE(test::spinUntil([&] { return controller->state() == RecordingState::idle; }, 30s)) << "the take is cut";
    const double recorded = controller->recorder().elapsed();

    const QString told = controller->errorMessage().value_or(QString());
    EXPECT_TRUE(told.startsWith(QStringLiteral("L'enregistrement a été coupé : disque plein."))) << qPrintable(told);
    ASSERT_TRUE(test::spinUntil([&] { return !service.received.isEmpty(); }));
    EXPECT_EQ(service.received.front().body, told) << "told on the desktop too";
    EXPECT_EQ(service.received.front().summary, QStringLiteral("Enregistrement coupé : disque plein"))
        << "under a title that names the cut";
    EXPECT_EQ(overlay.visible, false);
    EXPECT_NE(controller->state(), RecordingState::finished) << "never said pasted";
    EXPECT_TRUE(keyboard.presses.isEmpty()) << "nothing pasted";
    EXPECT_EQ(server.requestCount(), 0u) << "a cut take is not sent";

    const auto dictations = storedDictations();
    ASSERT_EQ(dictations.size(), 1u) << "kept in the history";
    const Transcription& kept = *dictations.front();
    EXPECT_TRUE(kept.isOfflinePending());
    const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->kind(), PendingWait::Kind::cut);
    EXPECT_TRUE(wait->waitsForTheUser());
    EXPECT_TRUE(wait->explanation().contains(QStringLiteral("disque plein"))) << qPrintable(wait->explanation());
    const std::optional<PendingMeta> meta =
        PendingMeta::fromJson(kept.pendingRetryMetaJSON.value_or(QString()).toUtf8());
    ASSERT_TRUE(meta.has_value());
    const double heard = AudioFileConverter::durationSeconds(
        QDir(OfflineTranscriptionQueue::pendingFolderURL()).filePath(meta->audioFile));
    EXPECT_GT(heard, 1.0) << "what was said before the cut is kept";
    EXPECT_NEAR(kept.duration, heard, 0.1) << "the length kept, not the length recorded";
    EXPECT_LT(kept.duration, recorded);
    EXPECT_TRUE(test::recordingFilesLeft().isEmpty())
        << test::recordingFilesLeft().join(QLatin1Char(' ')).toStdString();

    // The user, who had not seen the cut, presses to stop: that is the stop, said, not a start.
    test::await(controller->start(DictationController::Trigger::hotkey));
    EXPECT_EQ(controller->state(), RecordingState::idle) << "no new recording on the full disk";
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_EQ(controller->workingNotice(true), DictationController::stoppedByTheCutText(true));
    EXPECT_TRUE(overlay.visible) << "the overlay says so";
    EXPECT_EQ(controller->errorMessage(), told) << "the cut's message stays";
    // A later press starts a dictation again.
    test::await(controller->start(DictationController::Trigger::hotkey));
    EXPECT_EQ(controller->state(), RecordingState::recording);
    controller->cancel();
}

// Dictated into a note, a cut recording ends there too: what it kept is transcribed into the note,
// with that length, and the note says the recording was cut.
TEST_F(RecordingCutTest, ANoteDictationCutByAFullDiskSaysSoAndTakesWhatItKept)
{
    test::SmallDisk disk(RecordingsFolder::root(), 56);
    if (!disk.isReady())
        GTEST_SKIP() << qPrintable(disk.problem());
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    addMode(QStringLiteral("Mémo"));
    auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("abc"), false);
    context->insert(note);
    ASSERT_TRUE(context->save());
    NoteRuns runs(*controller, *context);
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("lait")));
    test::MicFeeder feeder(test::MicFeeder::sine(1.0, 0.3));
    ASSERT_TRUE(feeder.start()) << "the test session provides the virtual microphone";

    test::await(runs.toggle(note->id));
    ASSERT_TRUE(runs.state(note->id).isRecording);
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const NoteRuns::State state = runs.state(note->id);
            return !state.isRecording && !state.isTranscribing;
        },
        30s))
        << "the take is cut";
    const QString told = runs.state(note->id).message.value_or(QString());
    EXPECT_TRUE(told.startsWith(QStringLiteral("L'enregistrement a été coupé : disque plein."))) << qPrintable(told);
    EXPECT_EQ(note->content, QStringLiteral("abc\nlait")) << "what it kept is in the note";
    // The user's press to stop, a moment later, is that stop: nothing new is recorded.
    test::await(runs.toggle(note->id));
    EXPECT_FALSE(runs.state(note->id).isRecording);
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_EQ(runs.state(note->id).message, told) << "the cut's message stays";
    const auto dictations = storedDictations();
    ASSERT_EQ(dictations.size(), 1u);
    EXPECT_GT(dictations.front()->duration, 1.0);
    EXPECT_LT(dictations.front()->duration, controller->recorder().elapsed()) << "the length kept";
    EXPECT_TRUE(test::recordingFilesLeft().isEmpty())
        << test::recordingFilesLeft().join(QLatin1Char(' ')).toStdString();
}

} // namespace tirn

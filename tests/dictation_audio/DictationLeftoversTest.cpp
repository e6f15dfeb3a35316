// What a dictation leaves among the recordings, recorded from the session's virtual
// microphone: while it records, its recording and the description that would let the next
// launch keep it, the description on disk before the first sample; once the user cancels it, or
// it is too short to keep, nothing; once its run ends, however soon, it waits in the offline queue.
#include "base/AppPaths.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/NoteRuns.h"
#include "dictation_audio/MicFeeder.h"
#include "model/Note.h"
#include "support/RecordingsLeft.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QStringList dictationFilesLeft()
{
    return test::recordingFilesLeft();
}

// One recording is left, and its description.
bool recordingAndDescriptionLeft()
{
    QStringList kinds;
    for (const QString& file : dictationFilesLeft())
        if (!file.endsWith(QLatin1String(".tail")))
            kinds << QFileInfo(file).suffix();
    kinds.sort();
    return kinds == QStringList{QStringLiteral("json"), QStringLiteral("m4a")};
}

} // namespace

class DictationLeftoversTest : public test::PastingDictationFixture {};

TEST_F(DictationLeftoversTest, ACancelledOrTooShortDictationLeavesNothing)
{
    test::MicFeeder feeder(test::MicFeeder::sine(1.0, 0.3));
    ASSERT_TRUE(feeder.start()) << "the test session provides the virtual microphone";
    auto file = addMode(QStringLiteral("Fichier"));
    auto live = addMode(QStringLiteral("En direct"), 1);
    live->transcriptionProviderRaw = QStringLiteral("apple");
    live->transcriptionModel = QStringLiteral("apple-on-device");
    live->language = QStringLiteral("en-US");
    live->liveTranscription = true;
    ASSERT_TRUE(context->save());

    const struct {
        const char* label;
        std::shared_ptr<TranscriptionMode> mode;
        bool cancelled; // else stopped too soon
    } cases[] = {
        {"a recording cancelled", file, true},
        {"a recording too short", file, false},
        {"a live dictation cancelled", live, true},
    };
    for (const auto& c : cases) {
        controller->selectMode(*c.mode);
        test::await(controller->start(DictationController::Trigger::window));
        ASSERT_EQ(controller->state(), RecordingState::recording) << c.label;
        // From its start, the recording has its description beside it (and, as it is encoded, the
        // tail of what the encoder holds).
        EXPECT_TRUE(test::spinUntil([] { return recordingAndDescriptionLeft(); }, 5s))
            << c.label << ": " << dictationFilesLeft().join(QLatin1Char(' ')).toStdString();
        if (c.cancelled)
            controller->cancel();
        else
            test::await(controller->stop());
        ASSERT_TRUE(waitForState(RecordingState::idle)) << c.label;
        EXPECT_TRUE(test::spinUntil([] { return dictationFilesLeft().isEmpty(); }, 5s))
            << c.label << ": " << dictationFilesLeft().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(storedDictations().empty());
}

// The shortcut's dictation and a note's: as the recorder begins to take the microphone's samples,
// the description that lets the next launch keep the take is on disk already, and a note's names
// its note. The run that ends a moment later keeps the take, however short, in the offline queue.
TEST_F(DictationLeftoversTest, TheDescriptionIsOnDiskBeforeTheFirstSampleAndAnEndKeepsTheTake)
{
    test::MicFeeder feeder(test::MicFeeder::sine(5.0, 0.3));
    ASSERT_TRUE(feeder.start()) << "the test session provides the virtual microphone";
    addMode(QStringLiteral("Fichier"));
    auto note = std::make_shared<Note>(QStringLiteral("Courses"), QStringLiteral("abc"), false);
    context->insert(note);
    ASSERT_TRUE(context->save());
    NoteRuns runs(*controller, *context);

    std::optional<PendingMeta> describedAtStart;
    int starts = 0;
    AudioRecorder& recorder = controller->recorder();
    QObject::connect(&recorder, &AudioRecorder::isRecordingChanged, controller.get(), [&](bool recording) {
        if (!recording)
            return;
        ++starts;
        const std::optional<QUrl> url = recorder.lastRecordingURL();
        QFile description(url ? InterruptedDictations::descriptionPath(url->toLocalFile()) : QString());
        describedAtStart =
            description.open(QIODevice::ReadOnly) ? PendingMeta::fromJson(description.readAll()) : std::nullopt;
    });

    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording);
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(describedAtStart.has_value()) << "the shortcut's dictation is described before its first sample";
    EXPECT_EQ(describedAtStart->modeName, QStringLiteral("Fichier"));
    EXPECT_FALSE(describedAtStart->noteID.has_value());
    controller->cancel();
    ASSERT_TRUE(waitForState(RecordingState::idle));
    ASSERT_TRUE(test::spinUntil([] { return dictationFilesLeft().isEmpty(); }, 5s));

    describedAtStart.reset();
    test::await(runs.toggle(note->id));
    ASSERT_TRUE(runs.state(note->id).isRecording) << runs.state(note->id).message.value_or(QString()).toStdString();
    EXPECT_EQ(starts, 2);
    ASSERT_TRUE(describedAtStart.has_value()) << "the note's dictation is described before its first sample";
    EXPECT_EQ(describedAtStart->noteRecordID(), note->id) << "it names its note";
    EXPECT_EQ(describedAtStart->modeName, QStringLiteral("Fichier (note)"));

    // The run ends 0.3 s into it: what the take holds waits in the queue, for the note.
    test::spinFor(300ms);
    test::await(runs.endRun());
    EXPECT_FALSE(runs.state(note->id).isRecording);
    EXPECT_TRUE(dictationFilesLeft().isEmpty()) << dictationFilesLeft().join(QLatin1Char(' ')).toStdString();
    const std::vector<PendingMeta> waiting =
        OfflineTranscriptionQueue::loadPendingItems(OfflineTranscriptionQueue::pendingFolderURL());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting.front().noteRecordID(), note->id);
    EXPECT_GT(waiting.front().duration, 0.2);
}

} // namespace tirn

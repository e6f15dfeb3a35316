// What a dictation leaves among the recordings, recorded from the session's virtual
// microphone: while it records, its recording and the description that would let the next
// launch keep it; once the user cancels it, or it is too short to keep, nothing.
#include "base/AppPaths.h"
#include "dictation/DictationTestFixture.h"
#include "dictation_audio/MicFeeder.h"
#include "support/RecordingsLeft.h"

#include <QDir>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QStringList dictationFilesLeft()
{
    return test::recordingFilesLeft();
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
        // From its start, the recording has its description beside it.
        EXPECT_TRUE(test::spinUntil([] { return dictationFilesLeft().size() == 2; }, 5s))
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

} // namespace tirn

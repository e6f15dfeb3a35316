// A system-recogniser dictation is decoded while it is recorded, with the session's virtual
// microphone: the decoder is busy with it during the recording and back in the cache after
// the stop, a cancel, or a stop in a mode of another engine.
#include "core/SharedDefaults.h"
#include "dictation/DictationTestFixture.h"
#include "dictation_audio/MicFeeder.h"
#include "speech/local/SystemRecognizerCache.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

// False means the decoder was taken out, not that it was never loaded: SetUp has waited for the
// prewarm before any test asks.
bool decoderInCache()
{
    return SystemRecognizerCache::shared().isLoaded(PocketSphinxRecognizer::Configuration::standard());
}

} // namespace

// Each test starts with the decoder cached and the local mode selected, so its recording begins
// decoding at once; the cloud mode serves only the test that switches engine.
class RecordingRecognitionTest : public test::PastingDictationFixture {
protected:
    void SetUp() override
    {
        PastingDictationFixture::SetUp();
        // Keeps a language model out of the dictation, so the clipboard can be compared word for
        // word.
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        ASSERT_TRUE(test::await(SystemRecognizerCache::shared().prewarm()));
        system = addMode(QStringLiteral("Système"));
        system->transcriptionProviderRaw = QStringLiteral("apple");
        system->transcriptionModel = QStringLiteral("apple-on-device");
        cloud = addMode(QStringLiteral("Nuage"), 1);
        ASSERT_TRUE(context->save());
        controller->selectMode(*system);
    }
    void TearDown() override
    {
        feeder.reset();
        PastingDictationFixture::TearDown();
    }

    // Starts a dictation and plays the short sentence into it.
    void recordSpeech()
    {
        const QByteArray speech =
            test::MicFeeder::file(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
        // The long silence after the sentence keeps samples coming until the test stops or cancels
        // the recording.
        feeder =
            std::make_unique<test::MicFeeder>(test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0));
        // Held until the recording is confirmed, so the first words are not played before anything
        // listens.
        ASSERT_TRUE(feeder->startHeld()) << "the session provides the virtual microphone";
        test::await(controller->start(DictationController::Trigger::window));
        ASSERT_EQ(controller->state(), RecordingState::recording)
            << controller->errorMessage().value_or(QString()).toStdString();
        feeder->release();
        const double seconds = speech.size() / 2.0 / test::MicFeeder::rate;
        // Samples are 16-bit, hence the division by two: 64000 bytes at 16000 samples a second are
        // 2 s, and the wait ends past 2.8 s played. The extra half second lets the last word be
        // recorded before the stop.
        ASSERT_TRUE(test::spinUntil([&] { return feeder->playedSeconds() > 0.3 + seconds + 0.5; }, 30s));
    }

    std::shared_ptr<TranscriptionMode> system;
    std::shared_ptr<TranscriptionMode> cloud;
    std::unique_ptr<test::MicFeeder> feeder;
};

TEST_F(RecordingRecognitionTest, TheDecoderWorksDuringTheRecordingAndComesBackAfterIt)
{
    recordSpeech();
    EXPECT_FALSE(decoderInCache()) << "the recording is being decoded";
    test::await(controller->stop());
    ASSERT_TRUE(waitForState(RecordingState::finished, 30s))
        << controller->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(clipboard.text(), QStringLiteral("go forward ten meters"));
    // Checked without waiting: once the dictation is finished, the decoder must already be back.
    EXPECT_TRUE(decoderInCache());
}

TEST_F(RecordingRecognitionTest, ACancelledRecordingDropsItsDecoding)
{
    recordSpeech();
    EXPECT_FALSE(decoderInCache());
    controller->cancel();
    // The decoder may come back after cancel() has returned, so this polls instead of checking
    // once.
    EXPECT_TRUE(test::spinUntil(decoderInCache, 10s));
    EXPECT_EQ(clipboard.text(), std::nullopt);
}

TEST_F(RecordingRecognitionTest, AStopInAModeOfAnotherEngineDropsItsDecoding)
{
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("depuis le nuage")));
    recordSpeech();
    EXPECT_FALSE(decoderInCache());
    // The mode changes while the local decoding is under way; the one selected at the stop decides
    // which engine gives the text, here the server's answer and not the spoken sentence.
    controller->selectMode(*cloud);
    test::await(controller->stop());
    ASSERT_TRUE(waitForState(RecordingState::finished, 30s))
        << controller->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(clipboard.text(), QStringLiteral("depuis le nuage"));
    EXPECT_TRUE(test::spinUntil(decoderInCache, 10s));
}

} // namespace tirn

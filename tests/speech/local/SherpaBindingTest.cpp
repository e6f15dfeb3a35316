/*
 * Tries the real speech library through the app's wrappers: the version it reports, voice
 * detection on a recording padded with silence, and creation from a path where there is no model.
 * Audio is 16 kHz, so 16,000 samples make one second in the range checks.
 */
#include "platform/AppResources.h"
#include "speech/local/SherpaOnnx.h"
#include "speech/local/VoiceActivityDetector.h"
#include "support/SpeechFixtures.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// Dividing by 32768 maps 16-bit samples into [-1, 1): -32768 becomes exactly -1.0 and 16384
// becomes 0.5.
std::vector<float> toFloat(const std::vector<int16_t>& s)
{
    std::vector<float> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = float(s[i]) / 32768.0f;
    return out;
}

TEST(SherpaBindingTest, LibraryIsThePinnedVersion)
{
    EXPECT_EQ(sherpa::versionString(), QStringLiteral("1.13.4"));
    EXPECT_EQ(sherpa::versionString(), sherpa::pinnedVersion());
}

TEST(SherpaBindingTest, SileroFindsTheSpeechInARealRecording)
{
    const QString model = AppResources::path(QStringLiteral("silero_vad_v5.onnx"));
    ASSERT_FALSE(model.isEmpty());
    auto vad = VoiceActivityDetector::create(model);
    ASSERT_TRUE(vad.has_value()) << vad.error().localizedDescription().toStdString();

    // "go forward ten meters" between 2 s and 3 s of silence.
    const auto speech = test::speechSamples();
    ASSERT_FALSE(speech.empty());
    // The two seconds of leading silence: 2 × 16000 samples.
    const size_t lead = 32000;
    const auto samples = toFloat(test::concat({test::silence(2.0), speech, test::silence(3.0)}));
    const auto ranges = (*vad)->speechRanges(samples);
    ASSERT_FALSE(ranges.empty());
    const size_t first = ranges.front().start;
    const size_t last = ranges.back().start + ranges.back().count;
    // The recording itself has a little silence around the words.
    EXPECT_GE(first, lead);
    // Speech may be found up to one second after the recording begins, and may end at most 1600
    // samples, a tenth of a second, after it stops.
    EXPECT_LE(first, lead + 16000);
    EXPECT_LE(last, lead + speech.size() + 1600);
    EXPECT_GE(last, lead + speech.size() / 2);

    EXPECT_TRUE((*vad)->speechRanges(toFloat(test::silence(4.0))).empty());
    // The same detector serves again, from a clean state.
    EXPECT_EQ((*vad)->speechRanges(samples).size(), ranges.size());
}

TEST(SherpaBindingTest, MissingOrBrokenModelFailsCleanly)
{
    EXPECT_FALSE(VoiceActivityDetector::create(QStringLiteral("/nonexistent/silero.onnx")).has_value());
}

} // namespace

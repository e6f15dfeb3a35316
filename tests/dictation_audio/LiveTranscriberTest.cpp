// Live recognition of real speech played into the session's virtual microphone.
#include "dictation/LiveTranscriber.h"

#include "MicFeeder.h"
#include "platform/PlatformLoader.h"
#include "support/Await.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {
const QString kSpeech = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
}

TEST(LiveTranscriber, GivesPartialTextWhileSpeakingAndFinalTextOnStop)
{
    const QByteArray speech = test::MicFeeder::file(kSpeech);
    ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
    LiveTranscriber transcriber(PlatformLoader::shared());
    QStringList partials;
    float loudest = 0;
    QObject::connect(&transcriber, &LiveTranscriber::currentLevelChanged, &transcriber,
                     [&](float v) { loudest = std::max(loudest, v); });
    QObject::connect(&transcriber, &LiveTranscriber::partialTextChanged, &transcriber, [&](const QString& t) {
        if (transcriber.isRunning() && !t.isEmpty())
            partials.append(t);
    });

    // The microphone is live (silent) before the start, as a real one is; the speech plays
    // once the transcriber runs, then silence again.
    test::MicFeeder feeder(test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0));
    ASSERT_TRUE(feeder.startHeld());
    ASSERT_TRUE(test::await(transcriber.start(QStringLiteral("en-US"))).has_value());
    ASSERT_TRUE(transcriber.isRunning());
    feeder.release();
    const double speechSeconds = speech.size() / 2.0 / 16000.0;
    ASSERT_TRUE(test::spinUntil([&] { return feeder.playedSeconds() > 0.3 + speechSeconds + 1.0; }, 30s));
    EXPECT_FALSE(partials.isEmpty()) << "partial text while the speech was playing";
    EXPECT_GT(loudest, 0.1f);
    EXPECT_GT(transcriber.levelStats().count, 0);

    QElapsedTimer t;
    t.start();
    const QString text = test::await(transcriber.stop());
    feeder.stop();
    EXPECT_LE(t.elapsed(), 3000);
    // The exact words may vary when a loaded machine delays the audio; the phrase's head is
    // always there.
    EXPECT_TRUE(text.startsWith(QStringLiteral("go forward"))) << text.toStdString();
    EXPECT_EQ(text, text.trimmed());
    EXPECT_FALSE(transcriber.isRunning());
    EXPECT_EQ(transcriber.currentLevel(), 0.0f);
    EXPECT_GE(transcriber.elapsed(), speechSeconds);
    // Not running: the last text, as it was.
    EXPECT_EQ(test::await(transcriber.stop()), transcriber.partialText());
}

TEST(LiveTranscriber, AColdStartKeepsWhatIsSaidRightAfterThePress)
{
    const QByteArray speech = test::MicFeeder::file(kSpeech);
    ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
    // A transcriber of its own: its recogniser is not loaded yet, as at the first dictation
    // of a run.
    LiveTranscriber transcriber(PlatformLoader::shared());
    ASSERT_FALSE(transcriber.isLoaded());
    test::MicFeeder feeder(test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0));
    ASSERT_TRUE(feeder.startHeld());
    test::spinFor(200ms);

    // The press: the user speaks 0.3 s later, whatever the start is still doing.
    QCoro::Task<Expected<void, Failure>> starting = transcriber.start(QStringLiteral("en-US"));
    feeder.release();
    ASSERT_TRUE(test::await(std::move(starting)).has_value());
    EXPECT_TRUE(transcriber.isRunning());
    const double speechSeconds = speech.size() / 2.0 / 16000.0;
    ASSERT_TRUE(test::spinUntil([&] { return feeder.playedSeconds() > 0.3 + speechSeconds + 1.0; }, 30s));
    const QString text = test::await(transcriber.stop());
    feeder.stop();
    EXPECT_TRUE(text.startsWith(QStringLiteral("go forward"))) << text.toStdString();
    EXPECT_TRUE(transcriber.isLoaded());
    EXPECT_FALSE(transcriber.recognizerFailed());
}

TEST(LiveTranscriber, UnsupportedLanguageFailsWithItsText)
{
    LiveTranscriber transcriber(PlatformLoader::shared());
    const auto started = test::await(transcriber.start(QStringLiteral("fr-CA")));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().localizedDescription(),
              QStringLiteral("La reconnaissance vocale n'est pas disponible pour cette langue sur cet ordinateur."));
    EXPECT_FALSE(transcriber.isRunning());
}

TEST(LiveTranscriber, SilenceGivesEmptyTextAndCancelDropsEverything)
{
    test::MicFeeder feeder(test::MicFeeder::silence(1.0));
    ASSERT_TRUE(feeder.start());
    LiveTranscriber transcriber(PlatformLoader::shared());
    ASSERT_TRUE(test::await(transcriber.start(QStringLiteral("auto"))).has_value());
    ASSERT_TRUE(test::spinUntil([&] { return transcriber.levelStats().count >= 2; }, 10s));
    EXPECT_NEAR(transcriber.currentLevel(), 0.0316, 0.002);
    // A second start while running changes nothing.
    ASSERT_TRUE(test::await(transcriber.start(QStringLiteral("en-US"))).has_value());
    EXPECT_TRUE(transcriber.isRunning());
    EXPECT_EQ(test::await(transcriber.stop()), QString());
    EXPECT_EQ(transcriber.currentLevel(), 0.0f);

    ASSERT_TRUE(test::await(transcriber.start(QStringLiteral("en"))).has_value());
    test::spinFor(300ms);
    transcriber.cancel();
    feeder.stop();
    EXPECT_FALSE(transcriber.isRunning());
    EXPECT_EQ(transcriber.elapsed(), 0.0);
    EXPECT_EQ(transcriber.partialText(), QString());
    EXPECT_EQ(test::await(transcriber.stop()), QString());
}

} // namespace tirn

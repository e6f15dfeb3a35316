/*
 * Checks that SystemRecognizer, working through a SystemRecognizerCache, gives correct texts
 * without loading its PocketSphinx model more often than needed. Each test makes its own cache, so
 * a model loaded by one test does not serve the next. Loads are counted for the whole process and
 * compared as differences, whereas uses are counted per cache. The tests cover recordings in
 * sequence and at once, prewarming, the fallback between recognition paths, and eviction.
 */
#include "speech/local/SystemRecognizerCache.h"

#include "base/DebugLog.h"
#include "speech/SystemRecognizer.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// The words in the default speechSamples() recording, which goForwardWav() wraps in silence.
const QString spoken = QStringLiteral("go forward ten meters");

QString wavOf(const QString& name, const std::vector<int16_t>& samples)
{
    const QString path = TestEnvironment::root() + QLatin1Char('/') + name;
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a QString.
    EXPECT_TRUE(writeWav(path, samples));
    return path;
}

QString goForwardWav()
{
    return wavOf(QStringLiteral("goforward.wav"), concat({silence(0.3), speechSamples(), silence(0.3)}));
}

QString transcribed(SystemRecognizer& speech, const QString& file, const QString& language = QStringLiteral("en-US"))
{
    const auto result = await(speech.transcribe(file, language, {}));
    // The message is built only when the check fails, so error() is not called on a result that
    // holds a text.
    EXPECT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    // After a failure the placeholder lets the test go on, and its comparison with the expected
    // text then fails as well.
    return result.value_or(QStringLiteral("<failed>"));
}

TEST(SystemRecognizerCacheTest, SuccessiveRecordingsShareOneLoadedModel)
{
    SystemRecognizerCache cache;
    SystemRecognizer speech(&cache);
    const QString file = goForwardWav();
    // Another recording in between: each one's text must not depend on the ones before.
    const QString numbers = wavOf(QStringLiteral("numbers.wav"), speechSamples("numbers"));
    // The counter is static and may already include loads from other tests, so only the difference
    // is compared.
    const int loadsBefore = PocketSphinxRecognizer::loadCount();

    const QString first = transcribed(speech, file);
    const QString other = transcribed(speech, numbers);
    const QString second = transcribed(speech, file);
    const QString otherAgain = transcribed(speech, numbers);

    // The texts are compared in pairs around a different recording: decoder state carried over
    // from one to the next would show up as a changed second text.
    EXPECT_EQ(first, spoken);
    EXPECT_EQ(second, spoken);
    EXPECT_FALSE(other.isEmpty());
    EXPECT_EQ(otherAgain, other);
    EXPECT_EQ(PocketSphinxRecognizer::loadCount() - loadsBefore, 1);
    EXPECT_EQ(cache.useCount(), 4) << "the strict path succeeded each time: one decode per recording";
}

TEST(SystemRecognizerCacheTest, APrewarmedModelServesTheFirstRecording)
{
    SystemRecognizerCache cache;
    EXPECT_FALSE(cache.isLoaded(PocketSphinxRecognizer::Configuration::standard()));
    ASSERT_TRUE(await(cache.prewarm()));
    EXPECT_TRUE(cache.isLoaded(PocketSphinxRecognizer::Configuration::standard()));
    const int loadsAfterPrewarm = PocketSphinxRecognizer::loadCount();
    // Flushed first so that the load line is in the log by the time it is read.
    debuglog_testing::flush();
    EXPECT_EQ(readDebugLog().count(QStringLiteral("SystemRecognizer: modèle chargé en ")), 1);

    SystemRecognizer speech(&cache);
    EXPECT_EQ(transcribed(speech, goForwardWav()), spoken);
    // The count was taken after the prewarm, so a first recording that loaded its own model would
    // raise it.
    EXPECT_EQ(PocketSphinxRecognizer::loadCount(), loadsAfterPrewarm);
}

TEST(SystemRecognizerCacheTest, RequestsMadeTogetherTakeTurnsAndBothGetTheirText)
{
    SystemRecognizerCache cache;
    SystemRecognizer speech(&cache);
    const QString file = goForwardWav();
    const QString numbers = wavOf(QStringLiteral("numbers.wav"), speechSamples("numbers"));
    // Decoding this recording alone gives the reference text and also loads the model, so the
    // three requests below should add no load.
    const QString numbersAlone = transcribed(speech, numbers);
    const int loadsBefore = PocketSphinxRecognizer::loadCount();

    // A QCoro task starts running when it is called, not when it is awaited, so all three requests
    // are under way before the first await.
    QCoro::Task<Expected<QString, Failure>> a = speech.transcribe(file, QStringLiteral("en-US"), {});
    QCoro::Task<Expected<QString, Failure>> b = speech.transcribe(numbers, QStringLiteral("en-US"), {});
    QCoro::Task<Expected<QString, Failure>> c = speech.transcribe(file, QStringLiteral("en-US"), {});
    // Tasks can be moved but not copied, hence the moves into await.
    const auto first = await(std::move(a));
    const auto second = await(std::move(b));
    const auto third = await(std::move(c));

    EXPECT_EQ(first.value_or(QString()), spoken);
    EXPECT_EQ(second.value_or(QString()), numbersAlone);
    EXPECT_EQ(third.value_or(QString()), spoken);
    EXPECT_EQ(PocketSphinxRecognizer::loadCount(), loadsBefore);
}

TEST(SystemRecognizerCacheTest, AnEmptyFirstPathFallsBackWithoutDecodingAgain)
{
    SystemRecognizerCache cache;
    SystemRecognizer speech(&cache);
    const int loadsBefore = PocketSphinxRecognizer::loadCount();

    // Silence leaves the strict path without text: the lenient one answers with the same
    // (empty) recognition instead of an error.
    const auto quiet =
        await(speech.transcribe(wavOf(QStringLiteral("quiet.wav"), silence(1.0)), QStringLiteral("en-US"), {}));
    ASSERT_TRUE(quiet.has_value()) << quiet.error().localizedDescription().toStdString();
    EXPECT_TRUE(quiet->trimmed().isEmpty()) << quiet->toStdString();
    // Two paths answered but the decoder was used once: the second took over the first one's
    // recognition. Decoding again would make this 2.
    EXPECT_EQ(cache.useCount(), 1);

    // A path that fails before decoding still leads to one decode by the second path.
    EXPECT_EQ(transcribed(speech, goForwardWav(), QStringLiteral("en")), spoken);
    EXPECT_EQ(cache.useCount(), 2);
    EXPECT_EQ(PocketSphinxRecognizer::loadCount() - loadsBefore, 1);
}

TEST(SystemRecognizerCacheTest, KeepsOneDecoderPerConfigurationWithinItsCapacity)
{
    // With room for one decoder, loading a second configuration has to push out the first.
    SystemRecognizerCache cache(1);
    const auto standard = PocketSphinxRecognizer::Configuration::standard();
    auto weighted = standard;
    // One extra decoder argument is enough to give a different key, and the cache then treats it
    // as a separate decoder.
    weighted.arguments = {QStringLiteral("-lw"), QStringLiteral("6.5")};
    ASSERT_NE(standard.key(), weighted.key());
    const int loadsBefore = PocketSphinxRecognizer::loadCount();

    ASSERT_TRUE(await(cache.prewarm(standard)));
    // Asking again for a configuration already loaded succeeds without a load, so the difference
    // stays at 1.
    ASSERT_TRUE(await(cache.prewarm(standard)));
    EXPECT_EQ(PocketSphinxRecognizer::loadCount() - loadsBefore, 1);
    ASSERT_TRUE(await(cache.prewarm(weighted)));
    EXPECT_TRUE(cache.isLoaded(weighted));
    EXPECT_FALSE(cache.isLoaded(standard)) << "the least recently used decoder made room";
    EXPECT_EQ(PocketSphinxRecognizer::loadCount() - loadsBefore, 2);

    auto missing = standard;
    missing.languageModel = TestEnvironment::root() + QStringLiteral("/absent.lm.bin");
    // The cache is full at this point, so the new decoder must load before the old one is dropped;
    // evicting first would leave the cache with nothing after this failure.
    EXPECT_FALSE(await(cache.prewarm(missing)));
    EXPECT_FALSE(cache.isLoaded(missing));
    EXPECT_TRUE(cache.isLoaded(weighted)) << "a failed load evicts nothing";
}

} // namespace

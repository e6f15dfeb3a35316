/*
 * Runs on-device speech recognition on a real recording and checks the text or the error that
 * comes back. The first test goes through TranscriptionManager, which picks the recogniser from
 * the provider; the others call AppleSpeechManager directly. The debug log tells which path gave
 * the text, since a fallback leaves a line there and a first success leaves none.
 */
#include "base/DebugLog.h"
#include "speech/TranscriptionManager.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// Writes the file anew at each call, with 0.3 seconds of silence on either side of the speech. A
// failed write is recorded, but the path is returned all the same.
QString goForwardWav()
{
    const QString path = TestEnvironment::root() + QStringLiteral("/goforward.wav");
    EXPECT_TRUE(writeWav(path, concat({silence(0.3), speechSamples(), silence(0.3)})));
    return path;
}

TEST(AppleSpeechManagerTest, TranscribesRealSpeechThroughTheDispatcher)
{
    TranscriptionManager manager{CloudCallServices::process()};
    const auto result = test::await(manager.transcribe(goForwardWav(), TranscriptionProvider::apple,
                                                       QStringLiteral("apple-on-device"), QStringLiteral("en-US"),
                                                       std::nullopt, {{QStringLiteral("meters"), {}}}, false, std::nullopt));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(*result, QStringLiteral("go forward ten meters"));
    // Recognition on the machine has no price, so no cost is reported.
    EXPECT_FALSE(manager.lastCostUSD().has_value());
    debuglog_testing::flush();
    EXPECT_FALSE(readDebugLog().contains(QStringLiteral("AppleSpeech:"))) << "the first path succeeded";
}

// "en" without a region fails on the first path, and the fallback still finds the same words as
// "en-US". The count of 1 checks that the log has that line, and has it once.
TEST(AppleSpeechManagerTest, ABareLanguageFallsBackWithOneLine)
{
    AppleSpeechManager speech;
    const auto result = test::await(speech.transcribe(goForwardWav(), QStringLiteral("en"), {}));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(*result, QStringLiteral("go forward ten meters"));
    debuglog_testing::flush();
    EXPECT_EQ(readDebugLog().count(QStringLiteral("AppleSpeech: SpeechAnalyzer KO (PocketSphinx does not support “en” on "
                                                  "this computer.) — repli SFSpeechRecognizer")),
              1);
}

// The message repeats "fr_CA" with its underscore, as the caller wrote it, and not a normalised
// form.
TEST(AppleSpeechManagerTest, ALanguageWithoutAModelFailsWithTheCallersIdentifier)
{
    AppleSpeechManager speech;
    const auto result = test::await(speech.transcribe(goForwardWav(), QStringLiteral("fr_CA"), {}));
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().genericError(), nullptr);
    EXPECT_EQ(result.error().genericError()->domain, QString::fromLatin1(AppleSpeechManager::AppleSpeechError::domain));
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("PocketSphinx does not support “fr_CA” on this computer."));
}

// en-US is known to work from the first test, so the missing file is the only cause of failure.
// Its error keeps a domain of its own instead of being turned into a speech error.
TEST(AppleSpeechManagerTest, AnUnreadableFileIsTheReadersError)
{
    AppleSpeechManager speech;
    const auto result = test::await(speech.transcribe(TestEnvironment::root() + QStringLiteral("/missing.m4a"),
                                                      QStringLiteral("en-US"), {}));
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().genericError(), nullptr);
    EXPECT_NE(result.error().genericError()->domain, QString::fromLatin1(AppleSpeechManager::AppleSpeechError::domain));
}

} // namespace

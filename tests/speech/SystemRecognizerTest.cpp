/*
 * Runs real speech through the on-device recogniser, partly through TranscriptionManager and
 * partly through SystemRecognizer directly. A first recognition path is tried and, when it refuses
 * the language, a second one takes over and leaves a line in the debug log; the tests read that
 * log to tell which path produced the text. The rest checks which languages are accepted and how
 * failures are worded, classified and kept out of the retry queue.
 */
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "speech/TranscriptionManager.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// Writes the spoken sample with silence on both sides and returns its path. Each call rewrites the
// same file, so callers share a name but not state.
QString goForwardWav()
{
    const QString path = TestEnvironment::root() + QStringLiteral("/goforward.wav");
    EXPECT_TRUE(writeWav(path, concat({silence(0.3), speechSamples(), silence(0.3)})));
    return path;
}

// Goes through the manager as an app call would, with a vocabulary term, and expects the exact
// sentence.
TEST(SystemRecognizerTest, TranscribesRealSpeechThroughTheDispatcher)
{
    TranscriptionManager manager{CloudCallServices::process()};
    const auto result = test::await(manager.transcribe(
        goForwardWav(), TranscriptionProvider::apple, QStringLiteral("apple-on-device"), QStringLiteral("en-US"),
        std::nullopt, {{QStringLiteral("meters"), {}}}, false, std::nullopt));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(*result, QStringLiteral("go forward ten meters"));
    // Recognition on the device has no price, so no cost is reported.
    EXPECT_FALSE(manager.lastCostUSD().has_value());
    // Log lines may still be pending, so they are flushed before the file is read; without this
    // the check for an absent line could pass too early.
    debuglog_testing::flush();
    EXPECT_FALSE(readDebugLog().contains(QStringLiteral("AppleSpeech:"))) << "the first path succeeded";
}

// The first path refuses en without a region, the second accepts it, and the caller sees only a
// success.
TEST(SystemRecognizerTest, ABareLanguageFallsBackWithOneLine)
{
    SystemRecognizer speech;
    const auto result = test::await(speech.transcribe(goForwardWav(), QStringLiteral("en"), {}));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(*result, QStringLiteral("go forward ten meters"));
    debuglog_testing::flush();
    // The line quotes the first path's error in full. Counting exactly one also catches a fallback
    // that is logged twice.
    EXPECT_EQ(
        readDebugLog().count(QStringLiteral("AppleSpeech: SpeechAnalyzer KO (PocketSphinx does not support “en” on "
                                            "this computer.) — repli SFSpeechRecognizer")),
        1);
}

// When neither path knows the language, the error repeats the identifier as the caller wrote it,
// underscore included.
TEST(SystemRecognizerTest, ALanguageWithoutAModelFailsWithTheCallersIdentifier)
{
    SystemRecognizer speech;
    const auto result = test::await(speech.transcribe(goForwardWav(), QStringLiteral("fr_CA"), {}));
    ASSERT_FALSE(result.has_value());
    // Asserted because the next line follows this pointer.
    ASSERT_NE(result.error().genericError(), nullptr);
    EXPECT_EQ(result.error().genericError()->domain,
              QString::fromLatin1(SystemRecognizer::SystemRecognizerError::domain));
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral("PocketSphinx does not support “fr_CA” on this computer."));
}

TEST(SystemRecognizerTest, AutomaticOnAFrenchDesktopIsTheEnginesOwnLanguage)
{
    // The desktop speaks French; the engine only knows US English. A process reads the
    // desktop's locale once, when it starts: the check runs in one started on a French desktop.
    const QString french = QStringLiteral("fr_FR.UTF-8");
    // The first run lacks the French locale, so it starts this same executable again and judges it
    // by its exit code. In the child the variable matches, this branch is skipped and the real
    // check runs, so there is no further child.
    if (qEnvironmentVariable("LC_ALL") != french) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANG"), french);
        // On POSIX systems LC_ALL takes precedence over LANG and the other locale variables, and
        // it is also what the test above looks at to know it is the child.
        environment.insert(QStringLiteral("LC_ALL"), french);
        QProcess desktop;
        desktop.setProcessEnvironment(environment);
        // Puts both output streams into one, so that readAll() below can show everything the child
        // printed when it fails.
        desktop.setProcessChannelMode(QProcess::MergedChannels);
        // The filter limits the child to this one test. It repeats the test's name as text, so a
        // rename has to be made in both places or the child would run nothing.
        desktop.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=SystemRecognizerTest.AutomaticOnAFrenchDesktopIsTheEnginesOwnLanguage")});
        // Waits up to 240000 ms, four minutes, since the child starts up and recognises speech
        // itself.
        ASSERT_TRUE(desktop.waitForFinished(240000));
        EXPECT_EQ(desktop.exitCode(), 0) << desktop.readAll().toStdString();
        return;
    }
    // Confirms that Qt really took the French locale; otherwise the result below would say nothing
    // about a French desktop.
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("fr_FR"));
    TranscriptionManager manager{CloudCallServices::process()};
    const auto result =
        test::await(manager.transcribe(goForwardWav(), TranscriptionProvider::apple, QStringLiteral("apple-on-device"),
                                       QStringLiteral("auto"), std::nullopt, {}, false, std::nullopt));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(*result, QStringLiteral("go forward ten meters"));
    debuglog_testing::flush();
    EXPECT_FALSE(readDebugLog().contains(QStringLiteral("AppleSpeech:"))) << "the first path took it";
}

// Checks the message a French interface shows and that such a failure is not queued for another
// try.
TEST(SystemRecognizerTest, ALanguageTheEngineLacksIsSaidInFrenchAndNotRetried)
{
    // Selects French for the interface. It is independent of the fr-FR passed below, which is the
    // language to recognise.
    SettingsSuite::standard().setString(Localization::choiceKey, QStringLiteral("fr-CA"));
    TranscriptionManager manager{CloudCallServices::process()};
    const auto result =
        test::await(manager.transcribe(goForwardWav(), TranscriptionProvider::apple, QStringLiteral("apple-on-device"),
                                       QStringLiteral("fr-FR"), std::nullopt, {}, false, std::nullopt));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(SystemRecognizer::isUnsupportedLanguage(result.error()));
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral(
                  "La reconnaissance système (PocketSphinx) ne connaît pas la langue « fr-FR » : elle ne reconnaît "
                  "que l'anglais (US). Choisissez « Automatique » ou « English (US) » comme langue du mode."));
    EXPECT_FALSE(TranscriptionManager::shouldQueueForRetry(result.error())) << "no retry can give it a French model";
    // The contrast case: an unavailable recogniser may work later, so it is queued, whereas a
    // missing language model is not.
    EXPECT_TRUE(TranscriptionManager::shouldQueueForRetry(
        SystemRecognizer::SystemRecognizerError::recognizerUnavailable().toFailure()));
}

// US English, bare en and auto are taken. Other English regions are not: en-GB is refused like
// fr-FR.
TEST(SystemRecognizerTest, TheModesLanguagesTheEngineTakes)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"auto", true},   {"en-US", true},  {"en", true},     {"fr-FR", false},
        {"fr-CA", false}, {"en-GB", false}, {"de-DE", false},
    };
    for (const auto& [language, taken] : cases)
        EXPECT_EQ(SystemRecognizer::supportsLanguage(QString::fromLatin1(language)), taken) << language;
    EXPECT_TRUE(SystemRecognizer::supportsLanguage(SystemRecognizer::automaticLanguage()));
}

// The language is one the engine knows, so the failure comes from the file, which was never
// written. Its error must keep its own domain instead of being turned into a recogniser error.
TEST(SystemRecognizerTest, AnUnreadableFileIsTheReadersError)
{
    SystemRecognizer speech;
    const auto result = test::await(
        speech.transcribe(TestEnvironment::root() + QStringLiteral("/missing.m4a"), QStringLiteral("en-US"), {}));
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().genericError(), nullptr);
    EXPECT_NE(result.error().genericError()->domain,
              QString::fromLatin1(SystemRecognizer::SystemRecognizerError::domain));
}

} // namespace

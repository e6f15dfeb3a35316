/*
 * Drives the unified and streaming transcription services with a SherpaRecognizerBackend that has
 * no model files to open, and checks how the failure surfaces. Both engine tests build a
 * SpeechPackage, load, then compare the engine's state and its debug log line with one shared
 * text. The language test needs no package, as it only calls a static conversion.
 */
#include "speech/local/SherpaRecognizerBackend.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "support/Await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// A package whose fetch "succeeds" without bringing any file, so the real library is asked
// to load from a folder that does not exist.
std::unique_ptr<SpeechPackage> packageWithoutModels(const QTemporaryDir& dir)
{
    // Success is reported without writing anything, so the failure the tests see arises after the
    // fetch step and not from a download error.
    ModelFetcher nothing = [](HubRepository, QString, ProgressHandler,
                              CancellationToken) -> QCoro::Task<Expected<void, Failure>> {
        co_return Expected<void, Failure>();
    };
    return std::make_unique<SpeechPackage>(SpeechPackage::Options{dir.filePath("SpeechModels"),
                                                                  QUrl("http://127.0.0.1:9"),
                                                                  std::make_shared<SherpaRecognizerBackend>(),
                                                                  {},
                                                                  nothing});
}

QString loadFailureText()
{
    return L("Le modèle de reconnaissance n'a pas pu être chargé (fichiers manquants ou illisibles).");
}

} // namespace

TEST(SherpaRecognizerBackendTest, AMissingModelFolderFailsTheUnifiedEngineCleanly)
{
    QTemporaryDir dir;
    auto package = packageWithoutModels(dir);
    // The engine is built on a reference to the package, so the package is declared first and
    // destroyed after it.
    UnifiedTranscriptionService engine(*package);
    auto result = test::await(engine.load());
    ASSERT_FALSE(result.has_value());
    // The state carries the localized text alone, while the log line puts the engine's name and
    // the error's domain and code, SherpaOnnx(0), in front of it.
    EXPECT_EQ(engine.modelState(), EngineModelState::failed(loadFailureText()));
    EXPECT_TRUE(readDebugLog().contains("APP ParakeetUnified: FAILED: SherpaOnnx(0): " + loadFailureText()));
    // Calling the engine after a failed load still completes, with an error value in place of a
    // text.
    auto text = test::await(engine.transcribe(dir.filePath("any.wav")));
    EXPECT_FALSE(text.has_value());
}

TEST(SherpaRecognizerBackendTest, AMissingModelFolderFailsTheStreamingEngineCleanly)
{
    QTemporaryDir dir;
    auto package = packageWithoutModels(dir);
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::multilingual, *package);
    auto result = test::await(engine.load(560));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(engine.modelState(), EngineModelState::failed(loadFailureText()));
    EXPECT_TRUE(readDebugLog().contains("APP Nemotron(multilingual): FAILED: SherpaOnnx(0): " + loadFailureText()));
}

TEST(SherpaRecognizerBackendTest, LanguageOption)
{
    EXPECT_EQ(SherpaRecognizerBackend::languageOption("auto"), "");
    EXPECT_EQ(SherpaRecognizerBackend::languageOption(""), "");
    // Only the part before the hyphen is kept, so "pt-BR" gives "pt", while a tag without a region
    // such as "ja" comes through as it is.
    EXPECT_EQ(SherpaRecognizerBackend::languageOption("fr-FR"), "fr");
    EXPECT_EQ(SherpaRecognizerBackend::languageOption("pt-BR"), "pt");
    EXPECT_EQ(SherpaRecognizerBackend::languageOption("ja"), "ja");
}

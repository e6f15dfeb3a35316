/*
 * Tests local Whisper transcription at two levels. The rule tests call static helpers for names,
 * languages, prompts and window cuts directly, with no model. The fixture tests run a real
 * WhisperPackage and WhisperTranscriptionService over a fake hub, a fake recognizer and a decoder
 * that turns file names into samples, so the id in a path comes back in the transcribed text. They
 * judge a run by the returned text, the backend's journal and load counter, the recorded state
 * changes and counts of lines in the debug log, which the fixture deletes first.
 */
#include "FakeModelHub.h"
#include "FakeRecognizerBackend.h"
#include "base/DebugLog.h"
#include "speech/local/SherpaRecognizerBackend.h"
#include "speech/local/WhisperTranscriptionService.h"
#include "support/Await.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;
using ModelKind = WhisperModelState::Kind;

namespace {

// Matches a fragment anywhere in the whole log, so a short text such as "loading model" counts the
// lines of every variant. The counts start from zero because the fixture deletes the log.
int occurrences(const QString& text)
{
    return int(readDebugLog().count(text));
}

// "<id>.wav" decodes to a second carrying the id; "long-<id>.wav" to 70 seconds of it.
Expected<std::vector<float>, Failure> decodeByName(const QString& path)
{
    // For "/rec/long-3.wav" the base name is "long-3"; dropping the five characters of "long-"
    // leaves "3", so all 1,120,000 samples are 3.0.
    const QString base = QFileInfo(path).completeBaseName();
    if (base.startsWith("long-"))
        return std::vector<float>(70 * 16000, base.mid(5).toFloat());
    return test::fakeDecode(path);
}

// Words are tokens 1, 2, 3…; a word "<special>" is the special token 60000.
class WordTokenizer : public WhisperTokenizer {
public:
    // Mutable because encode() is const. It keeps the text as the caller built it, which lets a
    // test see what was added before tokenizing.
    mutable QString lastText;
    QList<int> encode(const QString& text) const override
    {
        lastText = text;
        QList<int> ids;
        // Only ordinary words advance the counter: "a <special> b" gives 1, 60000, 2.
        // SkipEmptyParts keeps a leading space from counting as a word.
        int next = 1;
        for (const QString& word : text.split(' ', Qt::SkipEmptyParts))
            ids.append(word == "<special>" ? 60000 : next++);
        return ids;
    }
    // Ids from here upwards are special, so 60000 falls on that side while the word counter stays
    // far below it in these tests.
    int specialTokenBegin() const override { return 50257; }
};

// Builds the service over a temporary documents folder. Tests that need a load to fail ask for a
// variant that the constructor did not add to the hub.
class WhisperEngineTest : public ::testing::Test {
protected:
    explicit WhisperEngineTest(test::FakeModelHub::Options options = {}) : hub(options)
    {
        deleteDebugLog();
        for (const QString variant : {"openai_whisper-base", "openai_whisper-tiny"})
            hub.addRepository(WhisperPackage::hubRepository(variant)->id, test::FakeModelHub::whisperFiles(variant));
        package = std::make_unique<WhisperPackage>(
            WhisperPackage::Options{dir.filePath("Documents"), QUrl(hub.baseUrl()), backend, decodeByName, {}});
        engine = std::make_unique<WhisperTranscriptionService>(*package);
        // Connected before any load, so the list starts with the first transition. The engine is
        // also the context object, which ends the connection with it.
        QObject::connect(engine.get(), &WhisperTranscriptionService::modelStateChanged, engine.get(),
                         [this](const WhisperModelState& s) { states.append(s.debugName()); });
    }

    QTemporaryDir dir;
    test::FakeModelHub hub;
    // Shared with the package, so a test can set delays and read the journal and load counter
    // while the engine is using the same backend.
    std::shared_ptr<test::FakeRecognizerBackend> backend = std::make_shared<test::FakeRecognizerBackend>();
    std::unique_ptr<WhisperPackage> package;
    // Built on *package and therefore declared after it: members are destroyed in reverse order,
    // so the engine goes before the package it works with.
    std::unique_ptr<WhisperTranscriptionService> engine;
    QStringList states;
};

// The same fixture over a slower hub, so that a test can step in while files are still being
// fetched.
class SlowWhisperEngineTest : public WhisperEngineTest {
protected:
    SlowWhisperEngineTest() : WhisperEngineTest({1000, 20ms, true}) {}
};

} // namespace

TEST(WhisperEngineRules, VariantNamesAreNormalised)
{
    // Known variant names pass unchanged. A cloud model id, a prefix in the wrong case and an
    // empty name all fall back to the base model, so the match is case-sensitive.
    const std::vector<std::pair<QString, QString>> cases = {
        {"openai_whisper-small", "openai_whisper-small"},
        {"openai_whisper-large-v3-v20240930_626MB", "openai_whisper-large-v3-v20240930_626MB"},
        {"distil-whisper_distil-large-v3", "distil-whisper_distil-large-v3"},
        {"whisper-large-v3-turbo", "openai_whisper-base"},
        {"OpenAI_whisper-small", "openai_whisper-base"},
        {"", "openai_whisper-base"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(WhisperTranscriptionService::normalizedVariant(given), expected) << given.toStdString();
}

TEST(WhisperEngineRules, LanguageSettingsGiveTheDecodingLanguage)
{
    // The language is the first two letters in lower case, so "fr-FR" gives "fr". Fewer than two
    // letters give none. Only the exact word "auto" means detection: "Auto" is cut to "au" like
    // any other setting.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"auto", std::nullopt}, {"fr-FR", "fr"},    {"EN", "en"},   {"de", "de"},
        {"f", std::nullopt},    {"", std::nullopt}, {"Auto", "au"},
    };
    for (const auto& [setting, expected] : cases)
        EXPECT_EQ(WhisperTranscriptionService::decodingLanguage(setting), expected) << setting.toStdString();
}

TEST(WhisperEngineRules, PromptTokensKeepOrdinaryTokensUpTo223)
{
    WordTokenizer tokenizer;
    // Builds "w0 w1 …" with n words, which the tokenizer above numbers 1 to n; a token's value
    // therefore tells which word it came from.
    const auto words = [](int n, const QString& extra = {}) {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w.append("w" + QString::number(i));
        return w.join(' ') + extra;
    };
    // 300 words become tokens 1 to 300. A front of 1 and a back of 223 show that the start of the
    // prompt is kept and its tail dropped.
    auto cut = WhisperTranscriptionService::promptTokens(&tokenizer, words(300));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), 223);
    EXPECT_EQ(cut->front(), 1);
    EXPECT_EQ(cut->back(), 223);
    // words() puts no space in front, so this one was added before encoding.
    EXPECT_TRUE(tokenizer.lastText.startsWith(" w0"));

    // Both sides of the limit: 223 tokens pass whole, and 224 lose one.
    EXPECT_EQ(WhisperTranscriptionService::promptTokens(&tokenizer, words(223))->size(), 223);
    EXPECT_EQ(WhisperTranscriptionService::promptTokens(&tokenizer, words(224))->size(), 223);
    // Special tokens are filtered out, so 1, 60000, 2 becomes 1, 2. When nothing remains the
    // result is nullopt and not an empty list, the same as for an empty prompt, no prompt or no
    // tokenizer.
    EXPECT_EQ(*WhisperTranscriptionService::promptTokens(&tokenizer, QString("a <special> b")), (QList<int>{1, 2}));
    EXPECT_EQ(WhisperTranscriptionService::promptTokens(&tokenizer, QString("<special> <special>")), std::nullopt);
    EXPECT_EQ(WhisperTranscriptionService::promptTokens(&tokenizer, QString()), std::nullopt);
    EXPECT_EQ(WhisperTranscriptionService::promptTokens(&tokenizer, std::nullopt), std::nullopt);
    EXPECT_EQ(WhisperTranscriptionService::promptTokens(nullptr, QString("Tirn")), std::nullopt);

    // "Tirn" is a single word, hence the single prompt token 1 below, and "fr-CA" goes through the
    // same two-letter rule as above.
    const WhisperDecodingOptions options =
        WhisperTranscriptionService::decodingOptions("fr-CA", QString("Tirn"), &tokenizer);
    EXPECT_EQ(options.task, WhisperDecodingOptions::Task::transcribe);
    EXPECT_EQ(options.language, QString("fr"));
    EXPECT_EQ(options.temperature, 0.0);
    EXPECT_EQ(options.temperatureFallbackCount, 5);
    EXPECT_EQ(options.sampleLength, 224);
    EXPECT_EQ(options.promptTokens, (QList<int>{1}));
}

TEST(WhisperEngineRules, LongRecordingsAreCutIntoWindowsTheModelAccepts)
{
    std::vector<float> samples(70 * 16000, 0.5f);
    // A quiet tenth of a second 27 s in: the first cut falls there.
    std::fill(samples.begin() + 27 * 16000, samples.begin() + 27 * 16000 + 1600, 0.0f);
    const auto windows = WhisperPipeline::windows(samples);
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].first, 0u);
    // The cut falls in the middle of the quiet stretch: 1600 samples starting at 432,000 put it at
    // 432,800, or 27.05 s. The remaining 687,200 samples fill the other two windows.
    EXPECT_EQ(windows[0].second, size_t(27 * 16000 + 800));
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_LE(windows[i].second - windows[i].first, size_t(WhisperRecognizer::kMaxSamples));
        if (i > 0) {
            // Each window starts where the one before it ends. With the first at 0 and the last at
            // samples.size(), no sample is lost or heard twice.
            EXPECT_EQ(windows[i].first, windows[i - 1].second);
        }
    }
    EXPECT_EQ(windows.back().second, samples.size());
    // No samples give no window at all, so a caller must cope with an empty list.
    EXPECT_TRUE(WhisperPipeline::windows({}).empty());
    EXPECT_EQ(WhisperPipeline::windows(std::vector<float>(16000)).size(), 1u);
}

TEST(WhisperEngineRules, OnlyLanguagesTheModelKnowsReachTheLibrary)
{
    // "haw" is the one code in this list that must be refused, which is why the expectation
    // depends on the code.
    for (const QString code : {"fr", "en", "de", "ja", "haw"})
        EXPECT_EQ(SherpaRecognizerBackend::isWhisperLanguage(code), code != "haw") << code.toStdString();
    // "FR" is refused because the check wants lower case, which decodingLanguage() supplies. "au"
    // is what that function makes of "Auto", so this check is what stops it.
    for (const QString code : {"xx", "", "FR", "au"})
        EXPECT_FALSE(SherpaRecognizerBackend::isWhisperLanguage(code)) << code.toStdString();
    // Missing model files give a failure, not an ended process.
    SherpaRecognizerBackend backend;
    auto created = backend.createWhisper({"/nonexistent/enc.onnx", "/nonexistent/dec.onnx", "/nonexistent/tokens.txt"});
    EXPECT_FALSE(created.has_value());
}

TEST_F(WhisperEngineTest, ACloudIdLoadsBaseAndTheLanguageReachesTheModel)
{
    // The second value is how the journal shows the language: "[]" means that none was passed on
    // and the model has to detect it.
    const std::vector<std::pair<QString, QString>> cases = {
        {"auto", "[]"}, {"fr-FR", "[fr]"}, {"EN", "[en]"}, {"x", "[]"}};
    for (const auto& [language, shown] : cases) {
        auto text = test::await(engine->transcribe("/rec/4.wav", "whisper-large-v3-turbo", language, QString("Tirn")));
        ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
        EXPECT_EQ(*text, "openai_whisper-base words 4");
        // The call has been awaited, so the last journal entry belongs to this transcription and
        // not to an earlier round of the loop.
        EXPECT_EQ(backend->journal->snapshot().back(), "whisper openai_whisper-base " + shown + " 1600 samples");
    }
    // Four transcriptions share one load and one hub listing: the cloud id is normalised to base
    // each time and finds that model resident. The notice about greedy decoding without a prompt
    // is also written once, although all four calls pass a prompt.
    EXPECT_EQ(backend->whisperLoads.load(), 1);
    EXPECT_EQ(hub.listingRequests(WhisperPackage::hubRepository("openai_whisper-base")->id), 1u);
    EXPECT_EQ(occurrences("APP Whisper: loading model openai_whisper-base…"), 1);
    EXPECT_EQ(occurrences("APP Whisper: model openai_whisper-base ready"), 1);
    EXPECT_EQ(occurrences("APP Whisper: décodage glouton sans invite — non utilisés : "), 1);
    EXPECT_EQ(engine->loadedModel(), QString("openai_whisper-base"));
    EXPECT_EQ(states, (QStringList{"loading", "ready"}));

    // The resident model is used again without a load or a line.
    const QString before = readDebugLog();
    // Names the variant directly where the loop used a cloud id; both must lead to the same
    // resident model. Comparing the whole log catches any added line.
    ASSERT_TRUE(test::await(engine->transcribe("/rec/5.wav", "openai_whisper-base", "auto", std::nullopt)).has_value());
    EXPECT_EQ(readDebugLog(), before);
}

TEST_F(WhisperEngineTest, TwoTranscriptionsOnOneModelBothComplete)
{
    backend->whisperDelay = 80ms;
    auto a = engine->transcribe("/rec/1.wav", "openai_whisper-tiny", "fr", std::nullopt);
    // Started before the first call is awaited, so it arrives while the model is still loading. It
    // has to join that load; a load of its own would make whisperLoads 2.
    auto b = engine->transcribe("/rec/2.wav", "openai_whisper-tiny", "fr", std::nullopt);
    auto ra = test::await(std::move(a));
    auto rb = test::await(std::move(b));
    ASSERT_TRUE(ra.has_value()) << ra.error().localizedDescription().toStdString();
    ASSERT_TRUE(rb.has_value());
    EXPECT_EQ(*ra, "openai_whisper-tiny words 1");
    EXPECT_EQ(*rb, "openai_whisper-tiny words 2");
    EXPECT_EQ(backend->whisperLoads.load(), 1);
    EXPECT_EQ(occurrences("loading model"), 1);
}

TEST_F(WhisperEngineTest, WindowsAreJoinedWithOneSpaceAndTrimmed)
{
    auto text = test::await(engine->transcribe("/rec/long-3.wav", "openai_whisper-base", "auto", std::nullopt));
    ASSERT_TRUE(text.has_value());
    // The windows are joined with one space, so the other two spaces at each seam come from the
    // window texts themselves. Trimming applies to the ends of the whole result and not to each
    // part.
    EXPECT_EQ(*text, "openai_whisper-base words 3   openai_whisper-base words 3   openai_whisper-base words 3");

    // Id 13 makes the fake recognizer fail, and its message must reach the caller unchanged.
    auto failed = test::await(engine->transcribe("/rec/13.wav", "openai_whisper-base", "auto", std::nullopt));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().localizedDescription(), "decoder failed");
    EXPECT_EQ(engine->modelState(), WhisperModelState::ready()); // a failed decoding leaves the model resident
}

TEST_F(WhisperEngineTest, AnotherVariantReplacesTheResidentOneAndItsFailureLeavesNothingResident)
{
    ASSERT_TRUE(test::await(engine->load("openai_whisper-base")).has_value());
    states.clear();
    auto small = engine->load("openai_whisper-small"); // the hub has no such export
    // Checked before the load is awaited: asking for another variant gives up the resident one at
    // once, not when the new one is ready. A failed load therefore cannot fall back to base.
    EXPECT_EQ(engine->modelState(), WhisperModelState::loading());
    EXPECT_FALSE(engine->isLoadedOrLoading("openai_whisper-base"));
    EXPECT_TRUE(engine->isLoadedOrLoading("openai_whisper-small"));
    auto result = test::await(std::move(small));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(engine->modelState().kind(), ModelKind::failed);
    EXPECT_EQ(engine->modelState().message(), result.error().localizedDescription());
    EXPECT_EQ(engine->loadedModel(), std::nullopt);
    EXPECT_FALSE(engine->isLoadedOrLoading("openai_whisper-small"));
    EXPECT_EQ(occurrences("APP Whisper: load FAILED (openai_whisper-small): ModelDownload(0): "), 1);

    // Nothing is resident, so the unloads leave the failure shown; the next load starts afresh.
    engine->unloadAll();
    EXPECT_EQ(engine->modelState().kind(), ModelKind::failed);
    ASSERT_TRUE(test::await(engine->load("openai_whisper-tiny")).has_value());
    EXPECT_EQ(engine->modelState(), WhisperModelState::ready());
}

TEST_F(SlowWhisperEngineTest, UnloadingAllDuringALoadCancelsItWithoutAFailure)
{
    auto load = engine->load("openai_whisper-base");
    // Waits for a first file request, so the unload hits a load that is really fetching and not
    // one that has yet to begin.
    ASSERT_TRUE(test::spinUntil([&] { return hub.fileRequests() > 0; }));
    engine->unloadAll();
    // The state changes inside unloadAll(), before the cancelled load has ended.
    EXPECT_EQ(engine->modelState(), WhisperModelState::notLoaded());
    EXPECT_EQ(occurrences("APP Whisper: unloaded all (models deleted)"), 1);
    // The load still ends after the unload and reports a cancellation. That late end must neither
    // write a failure line nor touch the state, so the recorded list stops at "notLoaded".
    auto result = test::await(std::move(load));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(engine->modelState(), WhisperModelState::notLoaded());
    EXPECT_EQ(occurrences("load FAILED"), 0);
    EXPECT_EQ(states, (QStringList{"loading", "notLoaded"}));
}

TEST_F(WhisperEngineTest, UnloadingADeletedModelDropsOnlyThatModelAndTheWarmUpNeedsOne)
{
    // With no model resident the warm-up ends without loading one and without a log line.
    test::await(engine->warmUp());
    EXPECT_EQ(occurrences("warmup"), 0);

    ASSERT_TRUE(test::await(engine->load("openai_whisper-base")).has_value());
    test::await(engine->warmUp());
    EXPECT_EQ(occurrences("APP Whisper: warmup done (openai_whisper-base)"), 1);
    // The warm-up feeds the model 16,000 samples, one second at 16 kHz, with no language set.
    EXPECT_EQ(backend->journal->snapshot().back(), "whisper openai_whisper-base [] 16000 samples");

    engine->unloadDeletedModel("openai_whisper-tiny");
    EXPECT_EQ(engine->modelState(), WhisperModelState::ready());
    // Read after the call for tiny, so the increase of one checked below belongs to the unload of
    // base alone.
    const qint64 generation = engine->loadGeneration();
    engine->unloadDeletedModel("whisper-1"); // normalises to the resident base model
    EXPECT_EQ(engine->modelState(), WhisperModelState::notLoaded());
    EXPECT_EQ(engine->loadGeneration(), generation + 1);
    EXPECT_EQ(occurrences("APP Whisper: unloaded openai_whisper-base (model deleted)"), 1);
    engine->unloadAll(); // nothing left
    EXPECT_EQ(occurrences("unloaded all"), 0);
}

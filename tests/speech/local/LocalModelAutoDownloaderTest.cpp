/*
 * Runs automatic downloading and prewarming against a fake model hub. A test fills the fixture's
 * `modes`, hands source() to the downloader, and then judges the outcome by the hub's request
 * counters, the debug log and the downloader's key sets. Counting requests and log lines is what
 * shows that work was shared or skipped, since the end state alone would look the same after a
 * second download. Tests that must act during a download use the slowed hub and wait for progress
 * first. The system recogniser test at the end has no hub and builds a downloader around a single
 * cache.
 */
#include "speech/local/LocalModelAutoDownloader.h"

#include "OnDeviceModelRig.h"
#include "base/DebugLog.h"
#include "core/SharedDefaults.h"
#include "model/TranscriptionMode.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/PocketSphinxRecognizer.h"
#include "speech/local/SystemRecognizerCache.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"
#include "speech/local/WhisperTranscriptionService.h"
#include "support/Await.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

int occurrences(const QString& text)
{
    // Counts over the whole log, so a test that expects an exact number has to start from a
    // cleared log.
    return int(readDebugLog().count(text));
}

// With `chunk` left out the mode has no size of its own, and the downloader falls back to another
// one: mode A below ends up under the same 1120 key as mode B, which names 1120 itself.
std::shared_ptr<TranscriptionMode> mode(const QString& name, TranscriptionProvider provider, const QString& model,
                                        std::optional<qint64> chunk = std::nullopt)
{
    auto m = std::make_shared<TranscriptionMode>(name, "waveform", provider, model);
    m->nemotronChunkMs = chunk;
    return m;
}

// Puts both English sizes, Parakeet v3 and Whisper base on the hub. openai_whisper-small is left
// out on purpose: it is the model whose download fails. The log is deleted in the constructor,
// before a test body can write a line that it later counts.
class AutoDownloadTest : public ::testing::Test, protected test::OnDeviceModelRig {
protected:
    explicit AutoDownloadTest(test::FakeModelHub::Options options = {}) : OnDeviceModelRig(options)
    {
        deleteDebugLog();
        for (int size : {560, 1120})
            hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::nemotronEnglish, size).id,
                              test::FakeModelHub::transducerFiles("en" + std::to_string(size)));
        hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::parakeetV3).id,
                          test::FakeModelHub::transducerFiles("v3"));
        const std::string name = "base";
        // hubRepository() is dereferenced unchecked, so the variant named here must be one that
        // has a repository. The file names start with the short "base", not with the variant name.
        hub.addRepository(WhisperPackage::hubRepository("openai_whisper-base")->id,
                          {{name + "-encoder.int8.onnx", std::string(30000, 'e')},
                           {name + "-decoder.int8.onnx", std::string(20000, 'd')},
                           {name + "-tokens.txt", "dG9r 0\n"}});
    }

    QString englishRepo(int size) const
    {
        return SpeechPackage::hubRepository(SpeechRepository::nemotronEnglish, size).id;
    }

    // The callable reads `modes` when it is called, not when source() is, so a later pass sees the
    // list as it stands then. It captures the fixture, which must therefore outlive any run using
    // it. `passes` counts the calls and so the passes over the modes.
    LocalModelAutoDownloader::ModeSource source()
    {
        return [this] {
            ++passes;
            return modes;
        };
    }

    std::vector<std::shared_ptr<TranscriptionMode>> modes;
    int passes = 0;
};

// Slows the hub so that a test can catch a download half-way and cancel it or ask for another run.
class SlowAutoDownloadTest : public AutoDownloadTest {
protected:
    SlowAutoDownloadTest() : AutoDownloadTest({1000, 20ms, true}) {}
};

} // namespace

TEST_F(AutoDownloadTest, ModesThatNeedTheSameModelCauseOneDownloadAndAFailureIsNotRetried)
{
    // A has no chunk size and resolves to 1120, which B asks for by name, so the two need one
    // model. C and D share a model that fails. E and F must lead to no attempt at all, which the
    // set of keys below confirms.
    modes = {mode("A", TranscriptionProvider::parakeet, "nemotron-en-0.6b"),
             mode("B", TranscriptionProvider::parakeet, "nemotron-en-0.6b", 1120),
             mode("C", TranscriptionProvider::whisperLocal, "openai_whisper-small"), // not on the hub: fails
             mode("D", TranscriptionProvider::whisperLocal, "openai_whisper-small"),
             mode("E", TranscriptionProvider::whisperLocal, "whisper-large-v3-turbo"), // not in the catalogue
             mode("F", TranscriptionProvider::groq, "whisper-large-v3")};
    test::await(downloader.run(source()));
    // One listing request stands for one download attempt. Two here would mean that B had started
    // its own, and two on the next line that D had repeated C's failure.
    EXPECT_EQ(hub.listingRequests(englishRepo(1120)), 1u);
    EXPECT_EQ(hub.listingRequests(WhisperPackage::hubRepository("openai_whisper-small")->id), 1u);
    EXPECT_EQ(occurrences("APP AutoDownload: modèle manquant nemotron-en-0.6b (mode « A ») → téléchargement…"), 1);
    EXPECT_EQ(occurrences("(mode « B »)"), 0); // installed by A's download
    EXPECT_EQ(occurrences("APP AutoDownload: modèle manquant openai_whisper-small (mode « C ») → téléchargement…"), 1);
    EXPECT_EQ(occurrences("(mode « D »)"), 0);
    // A key is engine, model and chunk size. The Whisper key carries 1120 too, although C and D
    // set no size. The failed model is in the set beside the installed one, whereas a cancelled
    // one is taken out again, as the cancellation tests show.
    EXPECT_EQ(downloader.attempted(),
              (QSet<QString>{"parakeet:nemotron-en-0.6b:1120", "whisperKit:openai_whisper-small:1120"}));
    EXPECT_EQ(english.modelState(), EngineModelState::ready());
    EXPECT_FALSE(downloader.isRunning());

    // Later runs leave the failed model alone.
    test::await(downloader.run(source()));
    EXPECT_EQ(hub.listingRequests(WhisperPackage::hubRepository("openai_whisper-small")->id), 1u);
    // One pass for each of the two runs: the second did read the modes, and still made no new
    // request.
    EXPECT_EQ(passes, 2);
}

TEST_F(SlowAutoDownloadTest, RunsRequestedDuringARunMakeExactlyOneExtraPass)
{
    modes = {mode("A", TranscriptionProvider::parakeet, "parakeet-tdt-0.6b-v3")};
    auto first = downloader.run(source());
    // Without this wait the next two run() calls might not fall inside the first run, and the pass
    // counts below would mean nothing.
    ASSERT_TRUE(test::spinUntil([&] { return parakeet.downloadProgress() > 0; }));
    EXPECT_TRUE(downloader.isRunning());
    // These two calls come back while the first run is still busy and make no pass themselves, so
    // `passes` stays at 1. Together they leave one extra pass to do; if each were queued, the
    // final count would be 3 instead of 2.
    test::await(downloader.run(source())); // returns at once
    test::await(downloader.run(source()));
    EXPECT_EQ(passes, 1);
    // The extra pass belongs to the first run's task, so waiting for that task is enough to see
    // both passes finished.
    test::await(std::move(first));
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(downloader.isRunning());
    // The extra pass finds nothing left to fetch, hence still one listing.
    EXPECT_EQ(hub.listingRequests(SpeechPackage::hubRepository(SpeechRepository::parakeetV3).id), 1u);
}

TEST_F(SlowAutoDownloadTest, ACancelledDownloadIsTriedAgainByTheNextRun)
{
    modes = {mode("EN", TranscriptionProvider::parakeet, "nemotron-en-0.6b", 560)};
    auto first = downloader.run(source());
    ASSERT_TRUE(test::spinUntil([&] { return english.downloadProgress() > 0; }));
    // Cancels through the engine and not through the downloader, which has to recognise from the
    // result that this was no failure.
    test::await(english.cancel());
    // The run must end before the log and the key set are read, as it deals with the cancellation
    // after the engine has stopped.
    test::await(std::move(first));
    EXPECT_EQ(occurrences("APP AutoDownload: nemotron-en-0.6b annulé — retentera cette session"), 1);
    EXPECT_TRUE(downloader.attempted().isEmpty());

    test::await(downloader.run(source()));
    // One listing for the cancelled attempt and one for the retry. The retry is possible because
    // the key was removed; now that it has succeeded, the key stays.
    EXPECT_EQ(hub.listingRequests(englishRepo(560)), 2u);
    EXPECT_EQ(downloader.attempted(), (QSet<QString>{"parakeet:nemotron-en-0.6b:560"}));
    EXPECT_TRUE(english.isInstalled(560));
}

TEST_F(SlowAutoDownloadTest, ACancelledWhisperDownloadIsTriedAgainToo)
{
    modes = {mode("W", TranscriptionProvider::whisperLocal, "openai_whisper-base")};
    auto first = downloader.run(source());
    // Both conditions matter: the store must hold a task that can be cancelled, and a file must
    // have been requested, so that the cancellation hits a transfer and not the listing.
    ASSERT_TRUE(
        test::spinUntil([&] { return store.hasDownloadTask("openai_whisper-base") && hub.fileRequests() > 0; }));
    // cancelDownload() takes a catalogue entry, so the variant is looked up first.
    WhisperModel base;
    for (const WhisperModel& m : WhisperModel::all()) {
        if (m.variant == "openai_whisper-base")
            base = m;
    }
    test::await(store.cancelDownload(base));
    test::await(std::move(first));
    EXPECT_EQ(occurrences("APP AutoDownload: openai_whisper-base annulé — retentera cette session"), 1);
    EXPECT_TRUE(downloader.attempted().isEmpty());
}

TEST_F(AutoDownloadTest, PrewarmingAModelThatIsNotInstalledDoesNothing)
{
    // One mode for each local engine of the rig, plus a Groq mode that has no local model to warm.
    for (const auto& m : {mode("EN", TranscriptionProvider::parakeet, "nemotron-en-0.6b"),
                          mode("L", TranscriptionProvider::parakeet, "nemotron-latin-0.6b"),
                          mode("U", TranscriptionProvider::parakeet, "parakeet-unified-0.6b"),
                          mode("P", TranscriptionProvider::parakeet, "parakeet-tdt-0.6b-v3"),
                          mode("W", TranscriptionProvider::whisperLocal, "openai_whisper-base"),
                          mode("G", TranscriptionProvider::groq, "whisper-large-v3")})
        downloader.prewarm(*m, LocalModelAutoDownloader::Priority::userInitiated);
    // Read straight after the calls: a model that is not installed never enters the set, even for
    // a moment.
    EXPECT_TRUE(downloader.prewarmsInFlight().isEmpty());
    // Gives work started by mistake the time to reach the hub or the log before both are checked.
    test::spinFor(100ms);
    EXPECT_EQ(hub.server().requestCount(), 0u);
    EXPECT_EQ(occurrences("APP Prewarm"), 0);
    for (LocalModelEngine* e : std::initializer_list<LocalModelEngine*>{&english, &latin, &unified, &parakeet})
        EXPECT_EQ(e->modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(whisper.modelState(), WhisperModelState::notLoaded());
}

TEST_F(AutoDownloadTest, AnInstalledActiveModeIsPrewarmedOnceEvenWhenAskedTwice)
{
    // load() installs the model and loads it; reset() then unloads it but leaves the files. The
    // prewarm needs that state: installed, not loaded.
    ASSERT_TRUE(test::await(english.load(1120)).has_value());
    english.reset();
    auto active = mode("EN", TranscriptionProvider::parakeet, "nemotron-en-0.6b");
    // The active mode comes second, so taking the first mode of the list would fail. It is found
    // by its id, stored without braces.
    modes = {mode("other", TranscriptionProvider::groq, "whisper-large-v3"), active};
    SharedDefaults::setString(active->id.toString(QUuid::WithoutBraces), SharedDefaultsKey::activeModeID);
    downloader.prewarmActiveMode(source(), LocalModelAutoDownloader::Priority::utility);
    downloader.prewarm(*active, LocalModelAutoDownloader::Priority::userInitiated);
    // The second request has another priority but the same key, so it joins the prewarm in flight.
    EXPECT_EQ(downloader.prewarmsInFlight(), (QSet<QString>{"nemotron-en:1120"}));
    ASSERT_TRUE(test::spinUntil([&] { return downloader.prewarmsInFlight().isEmpty(); }));
    EXPECT_EQ(english.modelState(), EngineModelState::ready());
    EXPECT_EQ(occurrences("APP Prewarm: NemotronEN (1120 ms)…"), 1);
    // One load from the set-up and one from the prewarm; a second prewarm would have made it 3.
    EXPECT_EQ(backend->streamingLoads.load(), 2);

    // Loaded already: nothing to do.
    downloader.prewarm(*active, LocalModelAutoDownloader::Priority::userInitiated);
    EXPECT_TRUE(downloader.prewarmsInFlight().isEmpty());
}

namespace {

// Covers the system recogniser, whose model lives in a cache shared through a pointer. The cache
// is declared before the downloader and so is destroyed after it.
TEST(SystemRecognizerPrewarmTest, AFileModeOfTheSystemRecognizerLoadsItsModelOnce)
{
    deleteDebugLog();
    SystemRecognizerCache cache;
    LocalModelAutoDownloader::Engines engines;
    engines.system = &cache;
    LocalModelAutoDownloader downloader{engines};

    // Live dictation has a recogniser of its own, and a language the model lacks never gets here.
    auto live = mode("Live", TranscriptionProvider::apple, "apple-on-device");
    live->language = "en-US";
    live->liveTranscription = true;
    auto french = mode("Fr", TranscriptionProvider::apple, "apple-on-device");
    french->language = "fr-FR";
    // Both are turned away before anything is started, so the set is empty as soon as the loop
    // ends.
    for (const auto& m : {live, french})
        downloader.prewarm(*m, LocalModelAutoDownloader::Priority::userInitiated);
    EXPECT_TRUE(downloader.prewarmsInFlight().isEmpty());

    auto file = mode("Fichier", TranscriptionProvider::apple, "apple-on-device");
    file->language = "en-US";
    downloader.prewarm(*file, LocalModelAutoDownloader::Priority::utility);
    downloader.prewarm(*file, LocalModelAutoDownloader::Priority::userInitiated);
    // The key is plain "apple", with no language or size, so the two requests fall together.
    EXPECT_EQ(downloader.prewarmsInFlight(), (QSet<QString>{"apple"}));
    ASSERT_TRUE(test::spinUntil([&] { return downloader.prewarmsInFlight().isEmpty(); }, 30s));
    EXPECT_TRUE(cache.isLoaded(PocketSphinxRecognizer::Configuration::standard()));
    // One use of the cache for two requests.
    EXPECT_EQ(cache.useCount(), 1);
    // Flushed first, so that a line still waiting to be written is counted.
    debuglog_testing::flush();
    EXPECT_EQ(occurrences("APP Prewarm: SystemRecognizer…"), 1);

    // Loaded already: nothing to do.
    downloader.prewarm(*file, LocalModelAutoDownloader::Priority::userInitiated);
    EXPECT_TRUE(downloader.prewarmsInFlight().isEmpty());
}

} // namespace

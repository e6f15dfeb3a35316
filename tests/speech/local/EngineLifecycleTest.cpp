/*
 * Drives the Nemotron and unified speech engines through loading, transcribing, cancelling,
 * validating and deleting, with no real hub or recogniser. A test builds an engine on the
 * fixture's package, which fetches from a local hub, creates fake recognisers and, except in the
 * last test, turns a file name into samples. Results are checked from four sides: the engine's
 * state, the hub's request counts, the backend's load counts and journal, and the debug log. Log
 * texts are matched word for word, so rewording an engine's message breaks these tests.
 */
#include "FakeModelHub.h"
#include "FakeRecognizerBackend.h"
#include "base/DebugLog.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace tirn;
using namespace std::chrono_literals;
using Kind = EngineModelState::Kind;

namespace {

// Records every state an engine shows, in order.
struct StateRecorder {
    QStringList states;
    QList<double> progress;
    // The lambdas keep this recorder's address, so it must not be copied or moved. Changes made
    // before construction are not recorded, which lets a test attach a second recorder halfway and
    // compare just the later states.
    explicit StateRecorder(LocalModelEngine& engine)
    {
        QObject::connect(&engine, &LocalModelEngine::modelStateChanged, &engine,
                         [this](const EngineModelState& s) { states.append(s.debugName()); });
        QObject::connect(&engine, &LocalModelEngine::downloadProgressChanged, &engine,
                         [this](double p) { progress.append(p); });
    }
};

class EngineLifecycleTest : public ::testing::Test {
protected:
    EngineLifecycleTest() : EngineLifecycleTest(test::FakeModelHub::Options()) {}
    explicit EngineLifecycleTest(test::FakeModelHub::Options hubOptions) : hub(hubOptions)
    {
        // Each window size gets its own repository, with the size as a tag at the end of each
        // file. The two models therefore differ in content and length: encoder.int8.onnx has 40003
        // bytes for 560 and 40004 for 1120.
        for (int size : {560, 1120})
            hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::nemotronMultilingual, size).id,
                              test::FakeModelHub::transducerFiles(std::to_string(size)));
        hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::parakeetUnified).id,
                          test::FakeModelHub::transducerFiles("unified"));
        // An empty fetcher leaves the package to its own downloading, which goes to the local hub.
        makePackage({});
    }

    // Replaces the package and destroys the former one, so a test must call this before it builds
    // an engine on *package.
    void makePackage(ModelFetcher fetcher)
    {
        package = std::make_unique<SpeechPackage>(SpeechPackage::Options{
            dir.filePath("SpeechModels"), QUrl(hub.baseUrl()), backend, test::fakeDecode, std::move(fetcher)});
    }

    // Matches text anywhere in the log, so a short text such as "download/load" also finds longer
    // lines. The exact counts expected below need a log without matching lines from an earlier
    // test.
    static int occurrences(const QString& text) { return int(readDebugLog().count(text)); }

    // Members are built in this order before the constructor body runs, so makePackage() can rely
    // on the folder, the hub's address and the backend. They are destroyed in reverse, the package
    // first and the folder last.
    QTemporaryDir dir;
    test::FakeModelHub hub;
    std::shared_ptr<test::FakeRecognizerBackend> backend = std::make_shared<test::FakeRecognizerBackend>();
    std::unique_ptr<SpeechPackage> package;
};

class SlowHubEngineTest : public EngineLifecycleTest {
protected:
    // Pieces of 1000 bytes with 20 ms before each make the 40004-byte encoder of the 1120 ms
    // window take 41 pieces, at least 820 ms, which leaves time to cancel in the middle.
    SlowHubEngineTest() : EngineLifecycleTest({1000, 20ms, true}) {}
};

QString nemotronRepo(int size)
{
    return SpeechPackage::hubRepository(SpeechRepository::nemotronMultilingual, size).id;
}

} // namespace

TEST_F(EngineLifecycleTest, TwoConcurrentLoadsShareOneDownloadAndOneLoad)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    StateRecorder recorder(engine);
    // Both tasks are started before either is awaited, so the second call finds the first still at
    // work and has to join it.
    auto first = engine.load(1120);
    auto second = engine.load(1120);
    auto a = test::await(std::move(first));
    auto b = test::await(std::move(second));
    ASSERT_TRUE(a.has_value()) << a.error().localizedDescription().toStdString();
    ASSERT_TRUE(b.has_value());
    // Equal pointers mean that both callers hold the same recogniser, not two that look alike.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(backend->streamingLoads.load(), 1);
    EXPECT_EQ(hub.listingRequests(nemotronRepo(1120)), 1u);
    // One request for each of the four transducer files; the directory entry in the listing is not
    // fetched.
    EXPECT_EQ(hub.fileRequests(), 4u);
    EXPECT_EQ(occurrences("APP Nemotron(latin): download/load (1120 ms)…"), 1);
    EXPECT_EQ(occurrences("ms (téléchargement+chargement)"), 1);
    // The extra 50 ms gives a late or surplus state change time to show up before the exact list
    // is compared.
    test::spinFor(50ms);
    EXPECT_EQ(recorder.states, (QStringList{"downloading", "optimizing", "ready"}));
    // Equal neighbours would mean a signal was sent without a change. With fewer than two reports
    // the loop checks nothing.
    for (qsizetype i = 1; i < recorder.progress.size(); ++i)
        EXPECT_NE(recorder.progress[i], recorder.progress[i - 1]);
    EXPECT_TRUE(engine.isLoadedOrLoading(1120));
    EXPECT_TRUE(engine.isAnyChunkInstalled());
    EXPECT_TRUE(QFileInfo::exists(engine.modelFolder(1120) + "/metadata.json"));
    EXPECT_TRUE(engine.modelFolder(1120).endsWith("/latin/1120ms"));
    EXPECT_TRUE(QFileInfo::exists(package->modelsRoot() + "/CACHEDIR.TAG"));

    // A load while ready returns the loaded recogniser without another line.
    auto c = test::await(engine.load(1120));
    EXPECT_EQ(c->get(), a->get());
    EXPECT_EQ(occurrences("download/load"), 1);
}

TEST_F(EngineLifecycleTest, AWindowThatDoesNotExistLoadsTheFallbackAndAnotherWindowUnloadsFirst)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::multilingual, *package);
    // The hub has no repository for 600 ms, so the single listing request for 1120 below shows
    // which window was loaded in its place.
    auto r = test::await(engine.load(600));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(engine.loadedChunkMs(), 1120);
    EXPECT_EQ(hub.listingRequests(nemotronRepo(1120)), 1u);
    EXPECT_TRUE(engine.isLoadedOrLoading(2240)); // 2240 ms is not offered: it counts as 1120
    EXPECT_TRUE(engine.modelFolder(1120).endsWith("/multilingual/1120ms"));

    // Attached after the first load, so the list begins with the unloading of the 1120 ms window.
    StateRecorder recorder(engine);
    auto small = test::await(engine.load(560));
    ASSERT_TRUE(small.has_value());
    EXPECT_NE(small->get(), r->get());
    EXPECT_EQ(engine.loadedChunkMs(), 560);
    EXPECT_FALSE(engine.isLoadedOrLoading(1120));
    test::spinFor(50ms);
    EXPECT_EQ(recorder.states, (QStringList{"notLoaded", "downloading", "optimizing", "ready"}));

    // The installed 1120 ms window loads from disk: it starts optimising and asks nothing
    // of the hub.
    StateRecorder again(engine);
    // The server's total covers listings and files alike, so an unchanged number rules out both.
    const size_t requests = hub.server().requestCount();
    auto back = test::await(engine.load(1120));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(hub.server().requestCount(), requests);
    // A load that also downloads logs "ms (téléchargement+chargement)", which does not contain
    // this text, so the one match belongs to the load from disk.
    EXPECT_EQ(occurrences("ms (chargement)"), 1);
    test::spinFor(50ms);
    EXPECT_EQ(again.states, (QStringList{"notLoaded", "optimizing", "ready"}));
}

TEST_F(SlowHubEngineTest, CancellingADownloadReturnsToNotLoadedAtOnceAndClearsItsPartialFiles)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    auto load = engine.load(1120);
    // Progress above zero shows that the download is under way. A cancel before that might find no
    // partial file, and the later check that the file is gone would prove nothing.
    ASSERT_TRUE(test::spinUntil([&] { return engine.downloadProgress() > 0; }));
    ASSERT_EQ(engine.modelState().kind(), Kind::downloading);
    const QString folder = engine.modelFolder(1120);
    ASSERT_TRUE(QFileInfo::exists(folder + "/encoder.int8.onnx.partial"));

    // The task is kept and not yet awaited, so the next two checks see what cancel() has done by
    // its first suspension: state and progress are reset before any waiting for the download.
    auto cancel = engine.cancel();
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(engine.downloadProgress(), 0.0);
    // Removing the partial files may take until the end of the task, so the folder is looked at
    // only after this await.
    test::await(std::move(cancel));
    EXPECT_FALSE(QFileInfo::exists(folder + "/encoder.int8.onnx.partial"));
    EXPECT_EQ(occurrences("APP Nemotron(latin): téléchargement annulé"), 1);
    EXPECT_EQ(occurrences("APP Modèles: 1 fichier(s) partiel(s) supprimé(s) (1120ms)"), 1);
    EXPECT_EQ(occurrences("partiels conservés"), 0);

    // The caller of load() still gets an answer. It is a failure marked as a cancellation, which
    // lets the caller tell an abandoned load from a broken one.
    auto result = test::await(std::move(load));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    test::spinFor(100ms);
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded()); // not failed: the load was abandoned
    EXPECT_EQ(engine.downloadProgress(), 0.0);
    EXPECT_FALSE(engine.isAnyChunkInstalled());
    EXPECT_EQ(occurrences("FAILED"), 0);
}

TEST_F(EngineLifecycleTest, CancelOutsideADownloadDoesNothing)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    // This cancel comes before any load and the second one after the load has finished. Neither
    // finds a download to stop, so the model must stay ready and no cancellation may be logged.
    test::await(engine.cancel());
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    test::await(engine.cancel());
    EXPECT_EQ(engine.modelState(), EngineModelState::ready());
    EXPECT_EQ(occurrences("téléchargement annulé"), 0);
}

TEST_F(EngineLifecycleTest, ADownloadThatDoesNotStopInTimeKeepsItsPartialFilesAndLateReportsChangeNothing)
{
    // A package whose download notices the cancellation late and still reports progress.
    std::atomic<bool> started{false};
    // The parameters come by value, so the coroutine keeps its own folder, progress handler and
    // token across the waits below.
    makePackage([&started](HubRepository, QString folder, ProgressHandler progress,
                           CancellationToken cancel) -> QCoro::Task<Expected<void, Failure>> {
        // Writing the partial file by hand gives cancel() something that it could wrongly delete.
        QDir().mkpath(folder);
        QFile partial(folder + "/encoder.int8.onnx.partial");
        partial.open(QIODevice::WriteOnly);
        partial.write("half");
        partial.close();
        progress({0.25, ModelProgress::Phase::downloading, 0, 4, {}});
        started = true;
        // Looks at the token about every 10 ms. Awaiting a timer instead of sleeping keeps the
        // event loop running, so the test can go on and call cancel() meanwhile.
        while (!cancel.isCancelled()) {
            QTimer t;
            t.setSingleShot(true);
            t.start(10ms);
            co_await t;
        }
        // This wait ignores the token and plays a download that is slow to stop.
        QTimer t;
        t.setSingleShot(true);
        t.start(500ms);
        co_await t;
        // By now the engine is back at notLoaded. If it applied this report, progress would read
        // 0.9 instead of 0.0.
        progress({0.9, ModelProgress::Phase::compiling, 0, 4, {}});
        co_return unexpected(Failure::cancelled());
    });
    UnifiedTranscriptionService engine(*package);
    // cancel() gives up after 100 ms, while the fetcher runs on for about 500 ms after it sees the
    // cancellation. The wait thus ends with the download still active, and deleting its partial
    // file then would take it from a task that may still be writing.
    engine.setCancelWaitSeconds(0.1);
    auto load = engine.load();
    ASSERT_TRUE(test::spinUntil([&] { return engine.downloadProgress() == 0.25; }));
    test::await(engine.cancel());
    EXPECT_EQ(occurrences("APP ParakeetUnified: téléchargement annulé"), 1);
    EXPECT_EQ(occurrences("APP ParakeetUnified: partiels conservés (tâche active)"), 1);
    EXPECT_TRUE(QFileInfo::exists(engine.modelFolder() + "/encoder.int8.onnx.partial"));

    auto result = test::await(std::move(load));
    EXPECT_FALSE(result.has_value());
    test::spinFor(100ms);
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(engine.downloadProgress(), 0.0);
    EXPECT_EQ(occurrences("partiel(s) supprimé(s)"), 0);
}

TEST_F(EngineLifecycleTest, ThreeTranscriptionsUseTheRecognizerOneAtATimeInArrivalOrder)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    // The three calls overlap on purpose. They need the same recogniser, which keeps the state of
    // one recording from reset() to finish(), so mixing two recordings would spoil both.
    auto t1 = engine.transcribe("/rec/1.wav", "fr", 1120);
    auto t2 = engine.transcribe("/rec/2.wav", "auto", 1120);
    auto t3 = engine.transcribe("/rec/3.wav", "pt", 1120);
    auto r1 = test::await(std::move(t1));
    auto r2 = test::await(std::move(t2));
    auto r3 = test::await(std::move(t3));
    ASSERT_TRUE(r1.has_value()) << r1.error().localizedDescription().toStdString();
    EXPECT_EQ(*r1, "text 1");
    EXPECT_EQ(*r2, "text 2");
    EXPECT_EQ(*r3, "text 3");
    EXPECT_FALSE(backend->journal->overlapped.load());
    // Each recording must go through reset, language, accept and finish before the next begins.
    // The short tags gain a region, fr becoming fr-FR and pt becoming pt-BR, while auto is passed
    // on as it is. fakeDecode() gives 1600 samples and the engine adds 16000, hence 17600.
    EXPECT_EQ(backend->journal->snapshot(),
              (QStringList{"reset", "language fr-FR", "accept 1 (17600 samples)", "finish 1", "reset", "language auto",
                           "accept 2 (17600 samples)", "finish 2", "reset", "language pt-BR",
                           "accept 3 (17600 samples)", "finish 3"}));
    EXPECT_EQ(backend->streamingLoads.load(), 1);
    EXPECT_FALSE(engine.managerLock().isHeld());
}

TEST_F(EngineLifecycleTest, ATranscriptionThatThrowsStillReleasesTheLock)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    auto t1 = engine.transcribe("/rec/1.wav", "fr", 1120);
    // Recording 13 makes finish() throw in the middle of the queue. If that path kept the lock,
    // recording 3 behind it would never get its turn.
    auto t2 = engine.transcribe("/rec/13.wav", "fr", 1120);
    auto t3 = engine.transcribe("/rec/3.wav", "fr", 1120);
    // The base name is not a number, so fakeDecode() returns an APIError. This tests a returned
    // failure, where recording 13 tests an exception.
    auto bad = engine.transcribe("/rec/not-a-number.wav", "fr", 1120);
    EXPECT_EQ(*test::await(std::move(t1)), "text 1");
    auto r2 = test::await(std::move(t2));
    ASSERT_FALSE(r2.has_value());
    EXPECT_EQ(r2.error().localizedDescription(), "decoder blew up");
    EXPECT_EQ(*test::await(std::move(t3)), "text 3");
    auto r4 = test::await(std::move(bad));
    ASSERT_FALSE(r4.has_value());
    ASSERT_NE(r4.error().apiError(), nullptr);
    EXPECT_FALSE(engine.managerLock().isHeld());
    // A recording that fails says nothing about the model, so the engine stays ready.
    EXPECT_EQ(engine.modelState(), EngineModelState::ready());
}

TEST_F(EngineLifecycleTest, ValidationAfterAFailureDeletesOnlyTheBrokenWindow)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    // Loading 560 and then 1120 leaves both windows on disk but only 1120 in memory, so deleting
    // 1120 later must also drop the loaded recogniser.
    ASSERT_TRUE(test::await(engine.load(560)).has_value());
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    QFile tokens(engine.modelFolder(1120) + "/tokens.txt");
    // Truncating leaves an empty tokens.txt in place, so a check that only looks for the file
    // would not notice the damage.
    ASSERT_TRUE(tokens.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tokens.close();

    // Validating the intact window must leave the engine ready, even though another window is the
    // one loaded and that one is damaged.
    test::await(engine.validateInstalledModel(560));
    EXPECT_EQ(engine.modelState(), EngineModelState::ready());
    test::await(engine.validateInstalledModel(1120));
    EXPECT_FALSE(QFileInfo::exists(engine.modelFolder(1120)));
    EXPECT_TRUE(QFileInfo::exists(engine.modelFolder(560) + "/metadata.json"));
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(engine.loadedChunkMs(), std::nullopt);
    EXPECT_EQ(occurrences(
                  "APP Nemotron(latin): fenêtre 1120 ms incomplète/corrompue → suppression + état « non téléchargé »"),
              1);

    // The next load downloads the window again.
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    EXPECT_EQ(hub.listingRequests(nemotronRepo(1120)), 2u);
}

TEST_F(EngineLifecycleTest, AFailedLoadShowsItsErrorAndTheNextLoadStartsAgain)
{
    // With no repository added, this hub answers the listing request with 404. It is declared
    // before the engine, so it still runs while the engine exists.
    test::FakeModelHub emptyHub;
    package = std::make_unique<SpeechPackage>(
        SpeechPackage::Options{dir.filePath("SpeechModels"), QUrl(emptyHub.baseUrl()), backend, test::fakeDecode, {}});
    UnifiedTranscriptionService engine(*package);
    StateRecorder recorder(engine);
    auto first = test::await(engine.load());
    ASSERT_FALSE(first.has_value());
    const QString message = QStringLiteral("Le téléchargement du modèle a échoué (HTTP 404).");
    EXPECT_EQ(engine.modelState(), EngineModelState::failed(message));
    EXPECT_EQ(occurrences("APP ParakeetUnified: FAILED: ModelDownload(0): " + message), 1);
    // A failed state is not final: this call asks the hub again instead of returning the earlier
    // error, which gives the two listing requests below.
    auto second = test::await(engine.load());
    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(emptyHub.listingRequests(SpeechPackage::hubRepository(SpeechRepository::parakeetUnified).id), 2u);
    test::spinFor(50ms);
    EXPECT_EQ(recorder.states,
              (QStringList{"downloading", "failed(" + message + ")", "downloading", "failed(" + message + ")"}));
}

TEST_F(EngineLifecycleTest, UnifiedEngineLoadsOnceAndTranscribesAWholeRecordingInOneCall)
{
    UnifiedTranscriptionService engine(*package);
    StateRecorder recorder(engine);
    // No load() comes first. transcribe() loads the model itself, and the second call shares that
    // load.
    auto t1 = engine.transcribe("/rec/1.wav");
    auto t2 = engine.transcribe("/rec/2.wav");
    // 1600 is exactly what fakeDecode() returns, so this engine passes the recording on without
    // the 16000 samples the Nemotron engine adds.
    EXPECT_EQ(*test::await(std::move(t1)), "offline 1600 samples");
    EXPECT_EQ(*test::await(std::move(t2)), "offline 1600 samples");
    EXPECT_EQ(backend->offlineLoads.load(), 1);
    EXPECT_EQ(occurrences("APP ParakeetUnified: download/load…"), 1);
    EXPECT_EQ(occurrences("APP ParakeetUnified: ready"), 1);
    EXPECT_EQ(occurrences("avertissement"), 0);
    test::spinFor(50ms);
    EXPECT_EQ(recorder.states, (QStringList{"downloading", "optimizing", "ready"}));

    test::await(engine.validateInstalledModel());
    EXPECT_EQ(engine.modelState(), EngineModelState::ready());
    // One missing file out of four is enough for validation to delete the whole folder and to take
    // a ready engine back to notLoaded.
    QFile::remove(engine.modelFolder() + "/joiner.int8.onnx");
    test::await(engine.validateInstalledModel());
    EXPECT_FALSE(QFileInfo::exists(engine.modelFolder()));
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(
        occurrences("APP ParakeetUnified: modèle incomplet/corrompu détecté → suppression + état « non téléchargé »"),
        1);
}

TEST_F(EngineLifecycleTest, DeleteAllRemovesEveryWindowOfTheVariantOnly)
{
    // Both variants use the same repositories but install under separate folders, so deleting one
    // must leave the other's files and its loaded recogniser alone.
    NemotronTranscriptionService latin(NemotronTranscriptionService::Variant::latin, *package);
    NemotronTranscriptionService multi(NemotronTranscriptionService::Variant::multilingual, *package);
    ASSERT_TRUE(test::await(latin.load(560)).has_value());
    ASSERT_TRUE(test::await(latin.load(1120)).has_value());
    ASSERT_TRUE(test::await(multi.load(1120)).has_value());
    test::await(latin.deleteAll());
    EXPECT_FALSE(QFileInfo::exists(latin.variantFolder()));
    EXPECT_FALSE(latin.isAnyChunkInstalled());
    EXPECT_TRUE(multi.isAnyChunkInstalled());
    EXPECT_EQ(latin.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(multi.modelState(), EngineModelState::ready());
    EXPECT_EQ(occurrences("APP Nemotron(latin): modèle supprimé (rangée, toutes fenêtres)"), 1);
}

TEST_F(EngineLifecycleTest, ResetForgetsTheLoadWithoutTouchingFiles)
{
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    // The recogniser in memory is forgotten, so the next load has to create another and the
    // backend's count goes from 1 to 2, although the window is still installed.
    engine.reset();
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_FALSE(engine.isLoadedOrLoading(1120));
    EXPECT_TRUE(engine.isAnyChunkInstalled());
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    EXPECT_EQ(backend->streamingLoads.load(), 2);
}

TEST_F(EngineLifecycleTest, ThePackagesOwnDecoderFeedsARealRecordingWithItsSecondOfSilence)
{
    const QString wav = dir.filePath("goforward.wav");
    const std::vector<int16_t> speech = test::speechSamples();
    ASSERT_TRUE(test::writeWav(wav, speech));
    package = std::make_unique<SpeechPackage>(
        SpeechPackage::Options{dir.filePath("SpeechModels"), QUrl(hub.baseUrl()), backend, {}, {}});
    // The package above has an empty decode function and so reads the WAV file itself. It shares
    // the fixture's backend, whose journal is read below.
    NemotronTranscriptionService engine(NemotronTranscriptionService::Variant::latin, *package);
    auto text = test::await(engine.transcribe(wav, "fr", 1120));
    ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    // Entry 2 follows the reset and language entries, and value() gives an empty string if the
    // journal is shorter. The id is 0 because the fake cuts the first sample to an int, and a real
    // sample smaller than 1 becomes 0.
    const QString accepted = backend->journal->snapshot().value(2);
    EXPECT_EQ(accepted, QStringLiteral("accept 0 (%1 samples)").arg(speech.size() + 16000)) << accepted.toStdString();

    // A recording that cannot be read must come back as a failure and leave the lock free for the
    // next one.
    auto missing = test::await(engine.transcribe(dir.filePath("missing.wav"), "fr", 1120));
    EXPECT_FALSE(missing.has_value());
    EXPECT_FALSE(engine.managerLock().isHeld());
}

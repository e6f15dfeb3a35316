/*
 * Runs the package-based speech engines against a fake model hub and a fake recognizer, in a
 * temporary folder. Each test drives an engine through loading, transcribing, validating,
 * cancelling or deleting, then checks four kinds of evidence: the engine's state, the files on
 * disk, the backend's counters and journal, and the debug log. Engines in one test share the
 * fixture's package, hence its folder, hub and backend. State changes may arrive after a task has
 * finished, so tests let the event loop run for a while before comparing recorded states.
 */
#include "FakeModelHub.h"
#include "FakeRecognizerBackend.h"
#include "base/DebugLog.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/SilenceTrimmer.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;
using Kind = EngineModelState::Kind;

namespace {

// Collects the names of the states an engine reports from the moment of construction, so where a
// recorder is created decides where its list begins. The connection belongs to the engine but
// writes through `this`: the recorder must stay in place and outlive the last signal.
struct PackageStateRecorder {
    QStringList states;
    explicit PackageStateRecorder(LocalModelEngine& engine)
    {
        QObject::connect(&engine, &LocalModelEngine::modelStateChanged, &engine,
                         [this](const EngineModelState& s) { states.append(s.debugName()); });
    }
};

// Counts matches of a piece of text in the whole log, not whole lines, so a prefix such as "ready
// en " is enough. Exact counts work because the fixture deletes the log before each test.
int engineLogOccurrences(const QString& text)
{
    return int(readDebugLog().count(text));
}

// Recordings named "<id>.wav" decode to a second of samples carrying the id; "long-<id>.wav"
// to 150 seconds of them.
Expected<std::vector<float>, Failure> decodeByName(const QString& path)
{
    // For "/rec/long-7.wav" the base is "long-7"; dropping five characters leaves "7", giving 150
    // × 16000 = 2,400,000 samples of value 7. The value lets the journal tell which recording a
    // block came from, and no file has to exist at that path.
    const QString base = QFileInfo(path).completeBaseName();
    if (base.startsWith("long-"))
        return std::vector<float>(150 * 16000, base.mid(5).toFloat());
    return test::fakeDecode(path);
}

// The hub must exist before its address goes into the package, and the repositories are registered
// before any engine can ask for them. Engines receive the package by reference, so a test must not
// replace it while an engine is alive.
class PackageEnginesTest : public ::testing::Test {
protected:
    PackageEnginesTest() : PackageEnginesTest(test::FakeModelHub::Options()) {}
    explicit PackageEnginesTest(test::FakeModelHub::Options options) : hub(options)
    {
        deleteDebugLog();
        // Each window size is a repository of its own for the English and multilingual models, and
        // the size is part of the marker given to its files. The unified and v3 models have a
        // single repository each.
        for (int size : {560, 1120}) {
            hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::nemotronEnglish, size).id,
                              test::FakeModelHub::transducerFiles("en" + std::to_string(size)));
            hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::nemotronMultilingual, size).id,
                              test::FakeModelHub::transducerFiles("multi" + std::to_string(size)));
        }
        hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::parakeetUnified).id,
                          test::FakeModelHub::transducerFiles("unified"));
        hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::parakeetV3).id,
                          test::FakeModelHub::transducerFiles("v3"));
        package = std::make_unique<SpeechPackage>(SpeechPackage::Options{
            dir.filePath("Documents/SpeechModels"), QUrl(hub.baseUrl()), backend, decodeByName, {}});
    }

    QString englishRepo(int size) const
    {
        return SpeechPackage::hubRepository(SpeechRepository::nemotronEnglish, size).id;
    }

    QTemporaryDir dir;
    test::FakeModelHub hub;
    std::shared_ptr<test::FakeRecognizerBackend> backend = std::make_shared<test::FakeRecognizerBackend>();
    std::unique_ptr<SpeechPackage> package;
};

// Tests on this fixture wait until progress rises above zero and then act while the download is
// still unfinished.
class SlowHubPackageEnginesTest : public PackageEnginesTest {
protected:
    SlowHubPackageEnginesTest() : PackageEnginesTest({1000, 20ms, true}) {}
};

} // namespace

// Two loads are started before either is awaited. The first asks for 700 ms, which is served by
// the 1120 ms window although 560 is nearer, so the second request finds the same window already
// on its way and joins it: one listing, one recognizer load, one pair of log lines.
TEST_F(PackageEnginesTest, EnglishLoadsNormaliseTheWindowAndShareOneTask)
{
    NemotronEnTranscriptionService engine(*package);
    PackageStateRecorder recorder(engine);
    auto first = engine.load(700);
    auto second = engine.load(1120);
    auto a = test::await(std::move(first));
    auto b = test::await(std::move(second));
    ASSERT_TRUE(a.has_value()) << a.error().localizedDescription().toStdString();
    ASSERT_TRUE(b.has_value());
    // Both callers must hold the very same object, not two recognizers loaded from the same files.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(engine.loadedChunkMs(), 1120);
    EXPECT_EQ(backend->streamingLoads.load(), 1);
    EXPECT_EQ(hub.listingRequests(englishRepo(1120)), 1u);
    EXPECT_EQ(engineLogOccurrences("APP NemotronEN: download/load (1120 ms)…"), 1);
    EXPECT_EQ(engineLogOccurrences("APP NemotronEN: ready en "), 1);
    EXPECT_EQ(engineLogOccurrences("avertissement"), 0);
    // Leaves time for late state changes, so that a duplicate sequence from the second caller
    // would show up in the list.
    test::spinFor(50ms);
    EXPECT_EQ(recorder.states, (QStringList{"downloading", "optimizing", "ready"}));

    EXPECT_TRUE(engine.isInstalled(700));
    EXPECT_TRUE(engine.isInstalled(2240)); // not offered upstream: the 1120 ms window stands for it
    EXPECT_FALSE(engine.isInstalled(560));
    EXPECT_TRUE(engine.isAnyChunkInstalled());
    EXPECT_TRUE(engine.isLoadedOrLoading(700));
    EXPECT_FALSE(engine.isLoadedOrLoading(560));
    EXPECT_EQ(engine.modelFolder(1120), package->folder(SpeechRepository::nemotronEnglish) + "/1120ms");

    // An installed window still shows `downloading` first: the engine has no installed test.
    engine.reset();
    PackageStateRecorder again(engine);
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    test::spinFor(50ms);
    EXPECT_EQ(again.states, (QStringList{"downloading", "optimizing", "ready"}));
}

// The recording has 2,400,000 samples and the engine adds one second, 16,000, making 2,416,000.
// Cut into blocks of 60 × 16000 = 960,000, that gives two full blocks and a last one of 496,000.
// The journal also fixes the order: one reset before the first block and one finish after the
// last.
TEST_F(PackageEnginesTest, ALongRecordingReachesTheRecognizerInOneMinuteBlocks)
{
    NemotronEnTranscriptionService engine(*package);
    auto text = test::await(engine.transcribe("/rec/long-7.wav", 1120));
    ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    EXPECT_EQ(*text, "text 7");
    EXPECT_EQ(backend->journal->snapshot(),
              (QStringList{"reset", "accept 7 (960000 samples)", "accept 7 (960000 samples)",
                           "accept 7 (496000 samples)", "finish 7"}));
    // The lock must be free again after the last block, or the next transcription would wait
    // forever.
    EXPECT_FALSE(engine.managerLock().isHeld());
}

// A transcription on the 1120 ms window is under way when another asks for 560 ms. The engine has
// room for one loaded window, so the second must wait for the first to finish before its audio
// reaches a recognizer; both must still return their own text.
TEST_F(PackageEnginesTest, SwitchingTheWindowDuringATranscriptionFinishesItOnTheOldRecognizer)
{
    NemotronEnTranscriptionService engine(*package);
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    // Created after the first load, so the list holds only what the change of window causes.
    PackageStateRecorder recorder(engine);
    auto running = engine.transcribe("/rec/long-4.wav", 1120);
    std::optional<Expected<QString, Failure>> firstResult;
    // The task and the output reference are parameters rather than captures, because parameters
    // are kept in the coroutine's frame while captures would go with the lambda object.
    // `firstResult` must outlive the coroutine that writes to it.
    auto keep = [](QCoro::Task<Expected<QString, Failure>> t,
                   std::optional<Expected<QString, Failure>>& out) -> QCoro::Task<> {
        out.emplace(co_await std::move(t));
    };
    auto firstDone = keep(std::move(running), firstResult);
    // A held lock shows that the first transcription is really in progress; without this wait the
    // second could get in before it and nothing would be tested.
    ASSERT_TRUE(test::spinUntil([&] { return engine.managerLock().isHeld(); }));

    auto second = test::await(engine.transcribe("/rec/5.wav", 560));
    ASSERT_TRUE(test::spinUntil([&] { return firstResult.has_value(); }));
    ASSERT_TRUE(firstResult->has_value()) << firstResult->error().localizedDescription().toStdString();
    EXPECT_EQ(**firstResult, "text 4");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, "text 5");
    EXPECT_EQ(engine.loadedChunkMs(), 560);
    EXPECT_EQ(backend->streamingLoads.load(), 2);
    // Set if two recognitions ever ran at the same time on the shared backend.
    EXPECT_FALSE(backend->journal->overlapped.load());
    const QStringList events = backend->journal->snapshot();
    // A short recording decodes to 1600 samples; with the added second of 16,000 it arrives as
    // 17,600.
    EXPECT_LT(events.indexOf("finish 4"), events.indexOf("accept 5 (17600 samples)"));
    test::spinFor(50ms);
    // The leading `notLoaded` is the old window being given up before the new one is fetched.
    EXPECT_EQ(recorder.states, (QStringList{"notLoaded", "downloading", "optimizing", "ready"}));
    EXPECT_FALSE(engine.managerLock().isHeld());
}

// Two windows are installed and 1120 is the loaded one, since it came last. Validation looks at
// the window it is given, while deleteAll takes the whole model root with every window in it.
TEST_F(PackageEnginesTest, EnglishValidationRemovesOnlyTheBrokenWindowAndDeleteAllRemovesEveryWindow)
{
    NemotronEnTranscriptionService engine(*package);
    test::await(engine.deleteAll()); // nothing there yet: still the line and `notLoaded`
    EXPECT_EQ(engineLogOccurrences("APP NemotronEN: modèle supprimé (rangée, toutes fenêtres)"), 1);
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());

    ASSERT_TRUE(test::await(engine.load(560)).has_value());
    ASSERT_TRUE(test::await(engine.load(1120)).has_value());
    // One absent file is enough for the 560 ms window to count as incomplete.
    QFile::remove(engine.modelFolder(560) + "/joiner.int8.onnx");
    test::await(engine.validateInstalledModel(1120));
    EXPECT_EQ(engine.modelState(), EngineModelState::ready());
    // Removing the broken window also moves the engine to `notLoaded`, although the intact 1120 ms
    // window stays on disk.
    test::await(engine.validateInstalledModel(560));
    EXPECT_FALSE(QFileInfo::exists(engine.modelFolder(560)));
    EXPECT_TRUE(engine.isInstalled(1120));
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(engineLogOccurrences(
                  "APP NemotronEN: fenêtre 560 ms incomplète/corrompue → suppression + état « non téléchargé »"),
              1);

    test::await(engine.deleteAll());
    EXPECT_FALSE(QFileInfo::exists(engine.modelRootFolder()));
    EXPECT_FALSE(engine.isAnyChunkInstalled());
    EXPECT_TRUE(QFileInfo::exists(package->folder())); // the models folder itself stays
    EXPECT_EQ(engineLogOccurrences("APP NemotronEN: modèle supprimé (rangée, toutes fenêtres)"), 2);
}

// The load task is kept and awaited only after the cancel, to check that it ends with an error and
// that its late end does not alter the state the cancel has already set.
TEST_F(SlowHubPackageEnginesTest, CancellingAnEnglishDownloadRemovesOnlyItsPartialFiles)
{
    NemotronEnTranscriptionService engine(*package);
    auto load = engine.load(560);
    // Progress above zero means bytes have arrived, so the cancel meets a transfer in progress
    // rather than a load that has not begun.
    ASSERT_TRUE(test::spinUntil([&] { return engine.downloadProgress() > 0; }));
    const QString folder = engine.modelFolder(560);
    test::await(engine.cancel());
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_FALSE(QFileInfo::exists(folder + "/encoder.int8.onnx.partial"));
    EXPECT_EQ(engineLogOccurrences("APP NemotronEN: téléchargement annulé"), 1);
    auto result = test::await(std::move(load));
    EXPECT_FALSE(result.has_value());
    test::spinFor(100ms);
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(engine.loadedChunkMs(), std::nullopt);
}

// Both transcriptions start before any model is loaded and share one load. Each recording is then
// passed whole in a call of its own: 1600 samples for the short one and 2,400,000 for the long
// one, with no division into blocks.
TEST_F(PackageEnginesTest, ParakeetLoadsOnceAndGivesEachRecordingItsOwnCall)
{
    ParakeetTranscriptionService engine(*package, {});
    PackageStateRecorder recorder(engine);
    auto t1 = engine.transcribe("/rec/1.wav");
    auto t2 = engine.transcribe("/rec/long-2.wav");
    auto r1 = test::await(std::move(t1));
    auto r2 = test::await(std::move(t2));
    ASSERT_TRUE(r1.has_value()) << r1.error().localizedDescription().toStdString();
    EXPECT_EQ(*r1, "offline 1600 samples");
    EXPECT_EQ(*r2, "offline 2400000 samples"); // no appended silence
    EXPECT_EQ(backend->offlineLoads.load(), 1);
    EXPECT_EQ(engineLogOccurrences("APP Parakeet: downloading/loading v3 models…"), 1);
    EXPECT_EQ(engineLogOccurrences("APP Parakeet: models ready"), 1);
    EXPECT_TRUE(engine.isInstalled());
    test::spinFor(50ms);
    EXPECT_EQ(recorder.states, (QStringList{"downloading", "optimizing", "ready"}));

    // An intact model must pass first, so that the removal below can only come from the damaged
    // file.
    test::await(engine.validateInstalledModel());
    EXPECT_EQ(engine.modelState(), EngineModelState::ready());
    // Truncating leaves tokens.txt in place but empty, so validation has to look further than
    // whether the file exists.
    QFile tokens(engine.modelFolder() + "/tokens.txt");
    ASSERT_TRUE(tokens.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tokens.close();
    test::await(engine.validateInstalledModel());
    EXPECT_FALSE(QFileInfo::exists(engine.modelFolder()));
    EXPECT_EQ(engine.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(
        engineLogOccurrences("APP Parakeet: modèle incomplet/corrompu détecté → suppression + état « non téléchargé »"),
        1);
}

// Parakeet is given pointers to the other engines and to the silence trimmer, and its
// deleteAllLocalModels resets them along with itself. The engines are caught in different
// conditions: three loaded, the multilingual one never used, the English one in mid-download.
TEST_F(SlowHubPackageEnginesTest, DeletingAllPackageModelsRemovesOnlyThePackageFolderAndResetsEveryEngine)
{
    NemotronTranscriptionService latin(NemotronTranscriptionService::Variant::latin, *package);
    NemotronTranscriptionService multi(NemotronTranscriptionService::Variant::multilingual, *package);
    NemotronEnTranscriptionService english(*package);
    UnifiedTranscriptionService unified(*package);
    ParakeetTranscriptionService parakeet(*package, {&latin, &multi, &english, &unified, &SilenceTrimmer::shared()});

    // The VAD is loaded once; the removal makes the next trim load it again.
    const QString recording = dir.filePath("speech.wav");
    ASSERT_TRUE(
        test::writeWav(recording, test::concat({test::silence(1.0), test::speechSamples(), test::silence(1.0)})));
    const auto trimmedOnce = test::await(SilenceTrimmer::shared().trim(recording));
    QFile::remove(trimmedOnce.file);
    EXPECT_EQ(engineLogOccurrences("VAD: modèle chargé"), 1);

    ASSERT_TRUE(test::await(latin.load(1120)).has_value());
    ASSERT_TRUE(test::await(unified.load()).has_value());
    ASSERT_TRUE(test::await(parakeet.load()).has_value());
    auto englishLoad = english.load(1120); // still downloading when everything goes
    ASSERT_TRUE(test::spinUntil([&] { return english.downloadProgress() > 0; }));

    // A neighbour in the parent folder shows that the removal does not climb above the package
    // folder.
    QFile beside(dir.filePath("Documents/notes.txt"));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("mine");
    beside.close();
    // This name begins with the package folder's own name, so matching by prefix instead of by
    // exact path would wrongly take it too.
    QFile besidePackage(dir.filePath("Documents/SpeechModels-backup"));
    ASSERT_TRUE(besidePackage.open(QIODevice::WriteOnly));
    besidePackage.close();

    test::await(parakeet.deleteAllLocalModels());
    EXPECT_FALSE(QFileInfo::exists(package->packageFolder()));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Documents/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Documents/SpeechModels-backup")));
    EXPECT_EQ(engineLogOccurrences("APP Parakeet: local models deleted (tout SpeechModels)"), 1);
    // Going through the base class puts the same two demands on all five engines, whether they
    // were loaded, idle or downloading.
    for (LocalModelEngine* engine :
         std::initializer_list<LocalModelEngine*>{&latin, &multi, &english, &unified, &parakeet}) {
        EXPECT_EQ(engine->modelState(), EngineModelState::notLoaded());
        EXPECT_EQ(engine->downloadProgress(), 0.0);
    }
    EXPECT_FALSE(english.isLoadedOrLoading(1120));
    EXPECT_FALSE(latin.isLoadedOrLoading(1120));

    // The abandoned English download ends later; nothing it reports reaches the engine.
    auto abandoned = test::await(std::move(englishLoad));
    test::spinFor(100ms);
    EXPECT_EQ(english.modelState(), EngineModelState::notLoaded());
    EXPECT_EQ(english.downloadProgress(), 0.0);
    (void)abandoned;

    const auto trimmedAgain = test::await(SilenceTrimmer::shared().trim(recording));
    QFile::remove(trimmedAgain.file);
    EXPECT_EQ(engineLogOccurrences("VAD: modèle chargé"), 2);
}

// The folder is removed behind the engine's back while the unified model is loaded. There is
// nothing left to delete, yet the linked engine must still drop its state. Null places in the list
// stand for engines that are not linked.
TEST_F(PackageEnginesTest, DeletingAllPackageModelsWithoutAFolderStillLogsAndResets)
{
    UnifiedTranscriptionService unified(*package);
    ParakeetTranscriptionService parakeet(*package, {nullptr, nullptr, nullptr, &unified, nullptr});
    ASSERT_TRUE(test::await(unified.load()).has_value());
    ASSERT_TRUE(QDir(package->packageFolder()).removeRecursively());
    test::await(parakeet.deleteAllLocalModels());
    EXPECT_EQ(engineLogOccurrences("APP Parakeet: local models deleted (tout SpeechModels)"), 1);
    EXPECT_EQ(unified.modelState(), EngineModelState::notLoaded());
}

// The folders tried are the home folder, the root, the home folder's parent and a relative path. A
// removal in any of the first three would take keep.txt with it, so the file's survival shows that
// it was refused.
TEST_F(PackageEnginesTest, APackageFolderThatIsTheHomeFolderOrTheRootIsNeverRemoved)
{
    QFile mine(QDir::home().filePath("keep.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    for (const QString& folder : {QDir::homePath(), QString("/"), QDir::homePath() + "/..", QString()}) {
        // The empty entry is swapped for "relative", which makes it the case of a path that is not
        // absolute.
        SpeechPackage risky(SpeechPackage::Options{
            folder.isEmpty() ? QString("relative") : folder, QUrl(hub.baseUrl()), backend, decodeByName, {}});
        UnifiedTranscriptionService unified(risky);
        ParakeetTranscriptionService parakeet(risky, {nullptr, nullptr, nullptr, &unified, nullptr});
        test::await(parakeet.deleteAllLocalModels());
        EXPECT_TRUE(QFileInfo::exists(QDir::home().filePath("keep.txt"))) << folder.toStdString();
        EXPECT_EQ(unified.modelState(), EngineModelState::notLoaded());
    }
    // A refusal must not log the deletion message, unlike a package folder that is simply absent,
    // which does log it.
    EXPECT_EQ(engineLogOccurrences("local models deleted"), 0);
}

/*
 * Tests the store that downloads, cancels, records and deletes Whisper models, using real files
 * under the home folder. The store keeps a map from variant to folder, saved as JSON in the
 * standard settings and read when a store is constructed, so tests write that JSON before calling
 * makeStore(). A finished download goes on to the engine, which loads and warms up the model after
 * download() has already completed. Tests therefore wait until specializing() is empty before they
 * go on or end. Some replace the fetcher to control when a download finishes.
 */
#include "speech/local/WhisperModelStore.h"

#include "FakeModelHub.h"
#include "FakeRecognizerBackend.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/TranscriptionMode.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/ModelFolderRemoval.h"
#include "speech/local/WhisperTranscriptionService.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

int storeLogOccurrences(const QString& text)
{
    return int(readDebugLog().count(text));
}

WhisperModel catalogueEntry(const QString& variant)
{
    for (const WhisperModel& m : WhisperModel::all()) {
        if (m.variant == variant)
            return m;
    }
    // An unknown variant gives an empty model and no test failure here, so a misspelt name shows
    // up only in later expectations.
    return {};
}

// Creates missing parent folders and replaces the content of an existing file. The default content
// is one byte long, which writeComplete() relies on.
void touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

// A folder that the hub downloader counts as complete, holding one file.
void writeComplete(const QString& folder, const QString& file)
{
    touch(folder + "/" + file);
    // The listed size of 1 has to equal the single byte that touch() writes; with another size the
    // folder would not match its own listing.
    touch(folder + "/metadata.json",
          QJsonDocument(QJsonObject{{"files", QJsonArray{QJsonObject{{"path", file}, {"size", 1}}}}}).toJson());
}

// Reads the settings directly and not through a store, so tests can tell what was saved from what
// a store holds in memory. A missing or unreadable value gives an empty object.
QJsonObject storedPaths()
{
    return QJsonDocument::fromJson(
               SettingsSuite::standard().data(WhisperModelStore::defaultsKey()).value_or(QByteArray()))
        .object();
}

// Has an effect only on stores made afterwards, since a store reads the paths when it is
// constructed.
void storePaths(const QJsonObject& object)
{
    SettingsSuite::standard().setData(WhisperModelStore::defaultsKey(), QJsonDocument(object).toJson());
}

class WhisperModelStoreTest : public ::testing::Test {
protected:
    explicit WhisperModelStoreTest(test::FakeModelHub::Options options = {}) : hub(options)
    {
        deleteDebugLog();
        for (const QString variant : {"openai_whisper-base", "openai_whisper-tiny"})
            hub.addRepository(WhisperPackage::hubRepository(variant)->id, test::FakeModelHub::whisperFiles(variant));
        // An empty fetcher leaves the package to download from the fake hub, which is what makes
        // the hub's request counts meaningful.
        makePackage({});
    }

    // Replaces both the package and the engine. A store is built on the pair that exists at that
    // moment, so call makeStore() again after this.
    void makePackage(ModelFetcher fetcher)
    {
        package = std::make_unique<WhisperPackage>(
            WhisperPackage::Options{documents, QUrl(hub.baseUrl()), backend, test::fakeDecode, std::move(fetcher)});
        engine = std::make_unique<WhisperTranscriptionService>(*package);
    }

    std::unique_ptr<WhisperModelStore> makeStore()
    {
        auto store = std::make_unique<WhisperModelStore>(*package, *engine, speech);
        // The longest time that cancelDownload() waits for a download to end. It is generous here
        // so that an ordinary cancel finishes within it; one test shortens it to see the other
        // outcome.
        store->setCancelWaitSeconds(5);
        return store;
    }

    QString repository() const { return *package->repositoryFolder(); }

    // Lies under the home folder because the store records paths relative to home, and the
    // expected values depend on that.
    const QString documents = QDir::home().filePath("Documents");
    test::FakeModelHub hub;
    std::shared_ptr<test::FakeRecognizerBackend> backend = std::make_shared<test::FakeRecognizerBackend>();
    // Has no hub address. Tests install its models by writing files into its folders.
    SpeechPackage speech{
        SpeechPackage::Options{QDir::home().filePath("SpeechModels"), {}, backend, test::fakeDecode, {}}};
    std::unique_ptr<WhisperPackage> package;
    std::unique_ptr<WhisperTranscriptionService> engine;
};

// The same fixture over a slower hub, which leaves time to cancel while partial files are on disk.
class SlowWhisperModelStoreTest : public WhisperModelStoreTest {
protected:
    SlowWhisperModelStoreTest() : WhisperModelStoreTest({1000, 20ms, true}) {}
};

} // namespace

TEST_F(WhisperModelStoreTest, ADownloadRecordsItsFolderAndHasTheEngineLoadAndWarmItUp)
{
    auto store = makeStore();
    const WhisperModel base = catalogueEntry("openai_whisper-base");
    QList<qint64> revisions;
    QObject::connect(store.get(), &WhisperModelStore::pathsRevisionChanged, [&](qint64 r) { revisions.append(r); });
    bool sawSpecializing = false;
    // Specializing is a passing state that is over by the time the test checks it, so the handler
    // remembers having seen it; |= keeps a later signal from clearing the flag.
    QObject::connect(store.get(), &WhisperModelStore::specializingChanged,
                     [&] { sawSpecializing |= store->specializing().contains("openai_whisper-base"); });

    auto running = store->download(base);
    // The entry exists as soon as download() returns. The default of -1 separates "no entry" from
    // a download that stands at 0.
    EXPECT_EQ(store->progress().value("openai_whisper-base", -1), 0.0);
    EXPECT_TRUE(store->hasDownloadTask("openai_whisper-base"));
    test::await(store->download(base)); // already downloading: returns at once
    test::await(std::move(running));

    EXPECT_TRUE(store->progress().isEmpty());
    EXPECT_FALSE(store->hasDownloadTask("openai_whisper-base"));
    EXPECT_TRUE(store->isDownloaded("openai_whisper-base"));
    // One listing for two download() calls: the second found the first still running and asked the
    // hub for nothing.
    EXPECT_EQ(hub.listingRequests(WhisperPackage::hubRepository("openai_whisper-base")->id), 1u);
    const QString folder = repository() + "/openai_whisper-base";
    EXPECT_EQ(repository(), documents + "/huggingface/models/csukuangfj/sherpa-onnx-whisper");
    // The home folder is left out and the leading slash kept, so the record still resolves if the
    // home folder moves.
    EXPECT_EQ(store->paths().value("openai_whisper-base"),
              "/Documents/huggingface/models/csukuangfj/sherpa-onnx-whisper/openai_whisper-base");
    EXPECT_EQ(storedPaths().value("openai_whisper-base").toString(), store->paths().value("openai_whisper-base"));
    // One finished download raises the revision once. The second, ignored call adds nothing.
    EXPECT_EQ(revisions, (QList<qint64>{1}));
    // CACHEDIR.TAG is the conventional marker by which backup tools recognise a cache folder and
    // skip it.
    EXPECT_TRUE(QFileInfo::exists(documents + "/huggingface/CACHEDIR.TAG"));
    EXPECT_EQ(storeLogOccurrences("APP Whisper: download openai_whisper-base…"), 1);
    EXPECT_EQ(storeLogOccurrences("APP Whisper: openai_whisper-base downloaded → openai_whisper-base"), 1);

    // Loading and warming up go on after download() has completed, and the log line marks their
    // end. The short spin after it lets the store clear its specializing entry.
    ASSERT_TRUE(test::spinUntil([&] { return storeLogOccurrences("warmup done (openai_whisper-base)") == 1; }));
    test::spinFor(20ms);
    EXPECT_TRUE(sawSpecializing);
    EXPECT_TRUE(store->specializing().isEmpty());
    EXPECT_EQ(engine->modelState(), WhisperModelState::ready());
    EXPECT_TRUE(QFileInfo::exists(folder + "/base-encoder.int8.onnx"));
}

TEST_F(WhisperModelStoreTest, AFailedDownloadKeepsItsTextUntilTheNextDownloadStarts)
{
    auto store = makeStore();
    const WhisperModel small = catalogueEntry("openai_whisper-small"); // not on this hub
    test::await(store->download(small));
    EXPECT_FALSE(store->isDownloaded("openai_whisper-small"));
    // The hub has no such repository, and its 404 reaches the user as this sentence, while the log
    // line carries the technical form.
    EXPECT_EQ(store->errors().value("openai_whisper-small"), "Le téléchargement du modèle a échoué (HTTP 404).");
    EXPECT_TRUE(store->progress().isEmpty());
    EXPECT_EQ(storeLogOccurrences("APP Whisper: download FAILED openai_whisper-small: ModelDownload(0): "), 1);

    // Not awaited yet, so the next check shows that the old error goes when a download starts and
    // not when it succeeds. The same failure then puts it back.
    auto again = store->download(small);
    EXPECT_FALSE(store->errors().contains("openai_whisper-small"));
    test::await(std::move(again));
    EXPECT_TRUE(store->errors().contains("openai_whisper-small"));
}

TEST_F(SlowWhisperModelStoreTest, ACancelThatEndsInTimeRemovesTheVariantAndItsPartialFolder)
{
    auto store = makeStore();
    const WhisperModel base = catalogueEntry("openai_whisper-base");
    // A second place where partial files may lie, apart from the variant's own folder. The hub
    // download does not create it here, so the test plants it to see that a cancel clears both.
    const QString partial = repository() + "/.cache/huggingface/download/openai_whisper-base";
    touch(partial + "/half.incomplete");
    auto running = store->download(base);
    // Either file will do, because the test does not depend on which of the two is fetched first.
    // What matters is that the cancel meets a half-written file.
    ASSERT_TRUE(test::spinUntil([&] {
        return QFileInfo::exists(repository() + "/openai_whisper-base/base-decoder.int8.onnx.partial")
            || QFileInfo::exists(repository() + "/openai_whisper-base/base-encoder.int8.onnx.partial");
    }));
    test::await(store->cancelDownload(base));
    EXPECT_EQ(storeLogOccurrences("APP Whisper: annulation openai_whisper-base…"), 1);
    EXPECT_EQ(storeLogOccurrences("APP Whisper: download CANCELLED openai_whisper-base"), 1);
    EXPECT_EQ(storeLogOccurrences("APP Whisper: openai_whisper-base annulé, partiels supprimés"), 1);
    // Checked before the download itself is awaited: cancelDownload() returns only after the task
    // has ended and the files are gone. The repository folder around them stays.
    EXPECT_FALSE(QFileInfo::exists(repository() + "/openai_whisper-base"));
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(repository()));
    test::await(std::move(running));
    EXPECT_TRUE(store->progress().isEmpty());
    // A cancel is not an error, so no message is left for the user.
    EXPECT_TRUE(store->errors().isEmpty());
    EXPECT_FALSE(store->isDownloaded("openai_whisper-base"));

    // Nothing to cancel: nothing happens and nothing is logged.
    test::await(store->cancelDownload(base));
    // Still the one line from the first cancel; "annulé" in the closing line does not contain this
    // text.
    EXPECT_EQ(storeLogOccurrences("annulation"), 1);
}

TEST_F(WhisperModelStoreTest, ACancelThatIsNotHonouredInTimeKeepsTheFiles)
{
    // This fetcher ignores its cancellation token and ends only when its timer fires. At 400 ms
    // that is well beyond the 50 ms that the store is told to wait below.
    makePackage(
        [](HubRepository, QString folder, ProgressHandler, CancellationToken) -> QCoro::Task<Expected<void, Failure>> {
            touch(folder + "/tiny-encoder.int8.onnx.partial");
            QTimer t;
            t.setSingleShot(true);
            t.start(400ms);
            // Awaiting a timer leaves the event loop running, so the store's own wait can expire
            // meanwhile. A blocking sleep would hold up both.
            co_await t;
            co_return unexpected(Failure::cancelled());
        });
    auto store = makeStore();
    store->setCancelWaitSeconds(0.05);
    const WhisperModel tiny = catalogueEntry("openai_whisper-tiny");
    auto running = store->download(tiny);
    test::await(store->cancelDownload(tiny));
    EXPECT_EQ(storeLogOccurrences("APP Whisper: openai_whisper-tiny — tâche encore active, partiels conservés"), 1);
    // The task may still be writing, so the store leaves its files alone.
    EXPECT_TRUE(QFileInfo::exists(repository() + "/openai_whisper-tiny/tiny-encoder.int8.onnx.partial"));
    // Lets the download end before the fixture goes away. Its late end must not trigger the
    // removal either, as the count below shows.
    test::await(std::move(running));
    EXPECT_EQ(storeLogOccurrences("partiels supprimés"), 0);
}

TEST_F(WhisperModelStoreTest, ALateProgressReportNeverBlocksTheNextDownload)
{
    std::atomic<int> calls{0};
    std::vector<std::thread> stragglers;
    makePackage([&calls, &stragglers](HubRepository, QString folder, ProgressHandler progress,
                                      CancellationToken) -> QCoro::Task<Expected<void, Failure>> {
        ++calls;
        writeComplete(folder, "base-encoder.int8.onnx");
        // A report from another thread that reaches the store after the download ended.
        stragglers.emplace_back([progress] {
            std::this_thread::sleep_for(50ms);
            progress({0.5, ModelProgress::Phase::downloading, 1, 3, {}});
        });
        co_return Expected<void, Failure>{};
    });
    auto store = makeStore();
    const WhisperModel base = catalogueEntry("openai_whisper-base");
    test::await(store->download(base));
    // Joining makes sure that the report has been sent, and the spin after it gives the event loop
    // time to bring it to the store. Only then does an empty progress map prove that the report
    // was dropped.
    for (auto& t : stragglers)
        t.join();
    test::spinFor(100ms);
    EXPECT_TRUE(store->progress().isEmpty());
    ASSERT_TRUE(test::spinUntil([&] { return store->specializing().isEmpty(); }));
    // A stale 0.5 in the progress map would look like a running download and make this call return
    // at once; two fetcher calls prove that it did not.
    test::await(store->download(base));
    EXPECT_EQ(calls.load(), 2);
    for (auto& t : stragglers)
        if (t.joinable())
            t.join();
    test::spinFor(100ms);
    EXPECT_TRUE(store->progress().isEmpty());
    ASSERT_TRUE(test::spinUntil([&] { return store->specializing().isEmpty(); }));
}

TEST_F(WhisperModelStoreTest, PersistedPathsAreReadInEveryStoredFormAndVanishedFoldersAreDropped)
{
    const QString home = QDir::homePath();
    const QString rel = "/Documents/huggingface/models/csukuangfj/sherpa-onnx-whisper/";
    // Four of the five stored variants get a folder. The fifth has none and must be dropped when
    // the store starts.
    for (const QString v :
         {"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small", "openai_whisper-large-v3"})
        QDir().mkpath(home + rel + v);
    // One entry for each form a path may have been saved in. For the one inside an app container,
    // everything up to and including the id after "/Application/" is replaced by the current home
    // folder.
    storePaths(QJsonObject{
        {"openai_whisper-tiny", home + rel + "openai_whisper-tiny"}, // absolute under home
        {"openai_whisper-base",
         "/Users/old/Library/Containers/X/Data/Application/OLD-ID" + rel + "openai_whisper-base"},
        {"openai_whisper-small", rel.mid(1) + "openai_whisper-small"}, // relative, no leading "/"
        {"openai_whisper-large-v3", rel + "openai_whisper-large-v3"},  // home-relative
        {"openai_whisper-large-v3-v20240930_626MB", rel + "openai_whisper-large-v3-v20240930_626MB"}, // gone
    });
    auto store = makeStore();
    EXPECT_EQ(store->paths().size(), 4);
    for (const QString v :
         {"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small", "openai_whisper-large-v3"}) {
        EXPECT_TRUE(store->isDownloaded(v)) << v.toStdString();
        // Whatever form was stored, the store holds the home-relative one and has written it back
        // to the settings, so older forms vanish after one start.
        EXPECT_EQ(store->paths().value(v), rel + v);
        EXPECT_EQ(storedPaths().value(v).toString(), rel + v);
    }
    EXPECT_FALSE(storedPaths().contains("openai_whisper-large-v3-v20240930_626MB"));
    // Rewriting and dropping entries at start is not counted as a change.
    EXPECT_EQ(store->pathsRevision(), 0);

    // A folder removed behind the store's back: not downloaded now, forgotten at the next start.
    QDir(home + rel + "openai_whisper-small").removeRecursively();
    // isDownloaded() looks at the disk on each call, while paths() is checked against it only when
    // a store is constructed. That is why the entry is still listed here.
    EXPECT_FALSE(store->isDownloaded("openai_whisper-small"));
    EXPECT_TRUE(store->paths().contains("openai_whisper-small"));
    auto next = makeStore();
    EXPECT_FALSE(next->paths().contains("openai_whisper-small"));
    EXPECT_FALSE(storedPaths().contains("openai_whisper-small"));

    // "/Application/" has no container id and no path after it, so it is not taken for a container
    // and is simply placed under home, like any other path that does not already start there.
    const std::vector<std::pair<QString, QString>> absolute = {
        {home + "/x", home + "/x"},
        {"/var/mobile/Containers/Data/Application/ABC/Documents/m", home + "/Documents/m"},
        {"/Application/", home + "/Application/"},
        {"Documents/m", home + "/Documents/m"},
        {"/Documents/m", home + "/Documents/m"},
    };
    for (const auto& [stored, expected] : absolute)
        EXPECT_EQ(WhisperModelStore::absolutePath(stored), expected) << stored.toStdString();
}

TEST_F(WhisperModelStoreTest, UnreadablePersistedPathsStartEmptyAndStayUntilTheNextSave)
{
    SettingsSuite::standard().setData(WhisperModelStore::defaultsKey(), QByteArray("{not json"));
    auto store = makeStore();
    EXPECT_TRUE(store->paths().isEmpty());
    // Starting up does not overwrite what it could not read; the bytes stay as they were.
    EXPECT_EQ(SettingsSuite::standard().data(WhisperModelStore::defaultsKey()), QByteArray("{not json"));
    // Valid JSON with a number where a path belongs also gives an empty map.
    storePaths(QJsonObject{{"openai_whisper-tiny", 3}});
    auto typed = makeStore();
    EXPECT_TRUE(typed->paths().isEmpty());
}

TEST_F(WhisperModelStoreTest, TamperedStoredPathsAreForgottenButNeverDeleted)
{
    const QString home = QDir::homePath();
    // These files and the ones below are bystanders: each lies where a wrong stored path or too
    // broad a deletion would reach it.
    touch(home + "/precious/keep.txt");
    touch(home + "/outside/keep.txt");
    touch(documents + "/notes.txt");
    touch(documents + "/huggingface/models/someone/else/model.bin");
    touch(repository() + "/openai_whisper-base/base-encoder.int8.onnx");
    // A link inside the repository to a folder outside it: the link goes, its target stays.
    QDir().mkpath(repository());
    ASSERT_TRUE(QFile::link(home + "/outside", repository() + "/openai_whisper-small"));
    // An empty path and "/" both resolve to the home folder. In the fourth entry the repository
    // lies five folders below home, so five ".." climb back to home and the path ends at
    // home/precious.
    storePaths(QJsonObject{
        {"openai_whisper-tiny", ""},
        {"openai_whisper-large-v3", "/"},
        {"openai_whisper-large-v3-v20240930_626MB", "/precious"},
        {"distil-whisper_distil-large-v3", repository().mid(home.size()) + "/../../../../../precious"},
        {"openai_whisper-base", repository().mid(home.size()) + "/openai_whisper-base"},
        {"openai_whisper-small", repository().mid(home.size()) + "/openai_whisper-small"},
    });
    auto store = makeStore();
    // All six entries are kept at start because each resolves to an existing folder. Whether a
    // path lies inside the repository is decided when something is deleted.
    ASSERT_EQ(store->paths().size(), 6);

    // Followed literally, this empty path would remove the whole home folder. The store forgets
    // the entry and logs that instead.
    store->deleteModel(catalogueEntry("openai_whisper-tiny"));
    store->deleteModel(catalogueEntry("openai_whisper-large-v3-v20240930_626MB"));
    EXPECT_TRUE(QFileInfo::exists(home + "/precious/keep.txt"));
    EXPECT_FALSE(store->paths().contains("openai_whisper-tiny"));
    // Forgetting an entry counts as a change even when no file was removed, so two calls give 2.
    EXPECT_EQ(store->pathsRevision(), 2);
    EXPECT_EQ(
        storeLogOccurrences(
            "APP Whisper: chemin enregistré hors du dépôt des modèles, oublié sans suppression (openai_whisper-tiny)"),
        1);

    store->deleteAll();
    EXPECT_TRUE(store->paths().isEmpty());
    EXPECT_TRUE(storedPaths().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(home + "/precious/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(home + "/outside/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(documents + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(documents + "/huggingface/models/someone/else/model.bin"));
    // deleteAll() removes the whole repository folder, not just the recorded variants, and the
    // cache folder beside the models. Another repository under the same models folder stays.
    EXPECT_FALSE(QFileInfo::exists(repository()));
    EXPECT_FALSE(QFileInfo::exists(documents + "/huggingface/.cache"));
    EXPECT_TRUE(QFileInfo::exists(home));
}

TEST_F(WhisperModelStoreTest, DeletingAllDuringADownloadLetsItFinishAndRecordItsVariant)
{
    bool started = false;
    makePackage([&started](HubRepository, QString folder, ProgressHandler,
                           CancellationToken) -> QCoro::Task<Expected<void, Failure>> {
        started = true;
        QTimer t;
        t.setSingleShot(true);
        t.start(200ms);
        co_await t;
        writeComplete(folder, "tiny-encoder.int8.onnx");
        co_return Expected<void, Failure>{};
    });
    auto store = makeStore();
    auto running = store->download(catalogueEntry("openai_whisper-tiny"));
    // download() runs the fetcher up to its first wait before returning, so it has already started
    // here and the deletion below falls in the middle of its 200 ms pause.
    ASSERT_TRUE(started);
    store->deleteAll();
    // deleteAll() does not cancel a running download. The fetcher writes its files after the
    // deletion and creates the folder again.
    EXPECT_TRUE(store->hasDownloadTask("openai_whisper-tiny"));
    test::await(std::move(running));
    EXPECT_TRUE(store->isDownloaded("openai_whisper-tiny"));
    // One step for deleteAll() and one for the download recorded after it.
    EXPECT_EQ(store->pathsRevision(), 2);
    ASSERT_TRUE(test::spinUntil([&] { return store->specializing().isEmpty(); }));
}

TEST(WhisperCatalogue, EveryModelIdHasItsDisplayName)
{
    // Includes ids that are no longer offered, marked "(ancien)", since older settings may still
    // hold them. An id without an entry is shown as it is, and the lookup is case-sensitive:
    // "Nova-3" comes back unchanged for that reason.
    const std::vector<std::pair<QString, QString>> cases = {
        {"openai_whisper-base", "Base"},
        {"openai_whisper-large-v3-v20240930_626MB", "Large v3 Turbo (compressé)"},
        {"base-general", "Base (ancien)"},
        {"nova-2-general", "Nova-2 (ancien)"},
        {"whisper-1", "Whisper v1 (ancien)"},
        {"whisper-large-v3-turbo", "Whisper Large V3 Turbo"},
        {"nemotron-en-0.6b", "Nemotron (anglais)"},
        {"parakeet-unified-0.6b", "Parakeet Unified (anglais)"},
        {"scribe_v2_realtime", "Scribe v2 (temps réel)"},
        {"nova-3-general", "Nova-3"},
        {"enhanced", "Enhanced (précision)"},
        {"melia-1", "Melia-1"},
        {"apple-on-device", "Reconnaissance système (PocketSphinx)"},
        {"Nova-3", "Nova-3"},
        {"some-new-model", "some-new-model"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(WhisperModelStore::displayName(id), name) << id.toStdString();
    // An ASSERT and not an EXPECT, because the next line reads index 4.
    ASSERT_EQ(WhisperModel::all().size(), 5);
    EXPECT_EQ(WhisperModel::all()[4].sizeMB, 1550);
}

TEST_F(WhisperModelStoreTest, EachModeKnowsWhetherItsOnDeviceModelIsMissing)
{
    auto store = makeStore();
    const auto install = [](const QString& folder, const QStringList& names) {
        for (const QString& n : names)
            touch(folder + "/" + n);
    };
    // Each window length has its own folder, so installing 560 ms says nothing about 1120 ms. For
    // this model one file is enough to count as present.
    install(speech.folder(SpeechRepository::nemotronEnglish) + "/560ms", {"encoder.int8.onnx"});
    EXPECT_FALSE(store->localModelMissing("nemotron-en-0.6b", 560));
    EXPECT_TRUE(store->localModelMissing("nemotron-en-0.6b", 1120));
    EXPECT_TRUE(store->localModelMissing("nemotron-latin-0.6b", 1120));
    // The latin model sits in a subfolder of the multilingual repository, so its presence must not
    // make the multilingual model count as installed.
    install(speech.folder(SpeechRepository::nemotronMultilingual) + "/latin/1120ms", {"metadata.json"});
    EXPECT_FALSE(store->localModelMissing("nemotron-latin-0.6b", 1120));
    EXPECT_TRUE(store->localModelMissing("nemotron-multilingual-0.6b", 1120));
    EXPECT_TRUE(store->localModelMissing("parakeet-unified-0.6b", 0));
    EXPECT_TRUE(store->localModelMissing("parakeet-tdt-0.6b-v3", 0));
    // This model counts as present with its full list of required files.
    install(speech.folder(SpeechRepository::parakeetV3), LocalModelIntegrity::parakeetRequiredFiles());
    EXPECT_FALSE(store->localModelMissing("parakeet-tdt-0.6b-v3", 0));
    // An id the store does not know as a local model is never reported missing, so it cannot
    // prompt a download.
    EXPECT_FALSE(store->localModelMissing("anything-else", 0));

    TranscriptionMode english("EN", "waveform", TranscriptionProvider::parakeet, "nemotron-en-0.6b");
    EXPECT_TRUE(store->modeNeedsLocalModelDownload(english)); // the global window is 1120 ms
    // A window set on the mode wins over the global one. After reset() the global value applies
    // again, and setting that to 560 finds the installed folder.
    english.nemotronChunkMs = 560;
    EXPECT_FALSE(store->modeNeedsLocalModelDownload(english));
    english.nemotronChunkMs.reset();
    SharedDefaults::setInteger(560, SharedDefaultsKey::nemotronChunkMs);
    EXPECT_FALSE(store->modeNeedsLocalModelDownload(english));

    TranscriptionMode whisper("W", "waveform", TranscriptionProvider::whisperLocal, "openai_whisper-small");
    EXPECT_TRUE(store->modeNeedsLocalModelDownload(whisper));
    // A cloud provider needs nothing on disk, even when its model id looks like a Whisper one.
    TranscriptionMode cloud("C", "waveform", TranscriptionProvider::groq, "whisper-large-v3");
    EXPECT_FALSE(store->modeNeedsLocalModelDownload(cloud));

    makePackage(
        [](HubRepository, QString folder, ProgressHandler, CancellationToken) -> QCoro::Task<Expected<void, Failure>> {
            writeComplete(folder, "small-encoder.int8.onnx");
            co_return Expected<void, Failure>{};
        });
    // A new store, because makePackage() has just replaced the package and engine. The same mode
    // object then changes from needing a download to needing none.
    auto other = makeStore();
    test::await(other->download(catalogueEntry("openai_whisper-small")));
    EXPECT_FALSE(other->modeNeedsLocalModelDownload(whisper));
    ASSERT_TRUE(test::spinUntil([&] { return other->specializing().isEmpty(); }));
}

TEST(ModelFolderRemovalRules, OnlyFoldersStrictlyInsideTheirContainerQualify)
{
    const QString home = QDir::homePath();
    const QString repo = home + "/Documents/huggingface/models/r";
    QDir().mkpath(repo);
    // Paths are judged after ".." is resolved: repo/x/../../r2 becomes a sibling of the
    // repository. The container itself does not qualify, with or without a final slash, and "r2/x"
    // shows that sharing the same leading characters is not enough. Relative paths are refused,
    // while folders that do not exist may still qualify.
    const std::vector<std::pair<QString, bool>> cases = {
        {repo + "/openai_whisper-base", true},
        {repo + "/a/b", true},
        {repo, false},
        {repo + "/", false},
        {repo + "/..", false},
        {repo + "/x/../../r2", false},
        {repo + "2/x", false},
        {home, false},
        {"/", false},
        {"", false},
        {"openai_whisper-base", false},
    };
    for (const auto& [path, inside] : cases)
        EXPECT_EQ(ModelFolderRemoval::isStrictlyInside(path, repo), inside) << path.toStdString();
    // The parent of the home folder is refused, while a folder directly inside home is accepted.
    EXPECT_FALSE(ModelFolderRemoval::isOwnFolderCandidate(home + "/.."));
    EXPECT_TRUE(ModelFolderRemoval::isOwnFolderCandidate(home + "/x"));
}

// The models page over real engines and a real Whisper model store, whose models live in
// this test's home folder and come from a fake model hub on loopback.
#include "ui/models/SharedModelsPageBackend.h"

#include "ModelsPageProbe.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "speech/local/FakeModelHub.h"
#include "speech/local/FakeRecognizerBackend.h"
#include "speech/local/ModelHubDownloader.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"
#include "speech/local/WhisperTranscriptionService.h"
#include "support/Await.h"
#include "ui/models/ModelsView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

using Model = ModelsPageBackend::PackageModel;
using Files = std::map<std::string, std::string>;

// Variant names double as store keys and as the end of row names, such as
// "whisper:openai_whisper-tiny". In the fixture only the base model is put on disk beforehand, so
// tiny is the one still offered for download.
const QString kTiny = QStringLiteral("openai_whisper-tiny");
const QString kBase = QStringLiteral("openai_whisper-base");

// Creates the parent folders first, because QFile::open() does not. A failed ASSERT here returns
// from this helper alone: the failure is recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& content = "mine")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A complete copy of a hub repository, as the hub downloader leaves it: the files, then the
// manifest listing them.
void installCopy(const QString& folder, const Files& files)
{
    QJsonArray listed;
    for (const auto& [path, content] : files) {
        writeFile(folder + QLatin1Char('/') + QString::fromStdString(path), QByteArray::fromStdString(content));
        // The size is the byte count of the content just written, so manifest and disk agree. The
        // cast is needed because QJsonValue has no unambiguous conversion from size_t.
        listed.append(QJsonObject{{"path", QString::fromStdString(path)}, {"size", qint64(content.size())}});
    }
    writeFile(folder + QStringLiteral("/metadata.json"), QJsonDocument(QJsonObject{{"files", listed}}).toJson());
}

// Walks the whole tree below the folder. A folder that does not exist yields an empty list too, so
// a cleaned folder and a removed one both pass as "nothing left".
QStringList partialFiles(const QString& folder)
{
    QStringList found;
    // Without QDir::Hidden, files whose names begin with a dot would be missing from the list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".partial")))
            found << path;
    }
    return found;
}

// A null row counts as not installed. The check label may exist while hidden, so its presence
// alone proves nothing; isVisibleTo() asks whether it would show with its window, whatever the
// state of the window itself.
bool showsInstalled(const QWidget* row)
{
    const QLabel* check = row ? row->findChild<QLabel*>(QStringLiteral("installed")) : nullptr;
    return check && check->isVisibleTo(row->window());
}

// Stricter than the opposite of showsInstalled(): a missing row offers nothing, and one of its
// texts must be exactly "Télécharger". A longer text such as "Télécharger 560 ms — latence
// minimale" does not match by itself.
bool offersDownload(const QWidget* row)
{
    return row && !showsInstalled(row) && textsIn(row).contains(QStringLiteral("Télécharger"));
}

// The fraction a row's download bar shows, in thousandths; absent without one.
std::optional<int> downloadBar(const QWidget* row)
{
    // The maximum of 1000 picks out the download bar, so a visible bar with another range is
    // passed over. A value of 250 means a quarter done. The row is dereferenced unchecked and must
    // exist.
    for (const QProgressBar* bar : row->findChildren<QProgressBar*>())
        if (bar->maximum() == 1000 && bar->isVisibleTo(row->window()))
            return bar->value();
    return std::nullopt;
}

// Joins the fake hub, both model packages, the engines and, once showPage() has run, the store,
// backend and view. Members depend on those declared above them, so their order matters both ways:
// the hub's address is read while the packages are being built, and on destruction the view goes
// first, then the backend and the store, before the engines they were given.
class SharedModelsPageBackendTest : public ::testing::Test {
protected:
    SharedModelsPageBackendTest()
    {
        // One test counts lines in the debug log, so lines written earlier must not be there.
        deleteDebugLog();
        // The hub serves just what is registered here. The "small" Whisper variant is left out,
        // which is how a download is made to fail, and for English Nemotron the 560 ms window is
        // the one registered.
        for (const QString& variant : {kTiny, kBase})
            hub.addRepository(WhisperPackage::hubRepository(variant)->id, FakeModelHub::whisperFiles(variant));
        hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::parakeetV3).id,
                          FakeModelHub::transducerFiles("v3"));
        hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::nemotronEnglish, 560).id,
                          FakeModelHub::transducerFiles("en560"));
        parakeet.setCancelWaitSeconds(5);
    }

    // Every kind of model on disk: one Whisper model recorded by an earlier run, the two
    // Parakeet models and one window of each Nemotron model.
    void installEverything()
    {
        // Files alone are not enough for the Whisper model: its folder is also recorded in the
        // settings under its variant name. This has to run before showPage(), whose new store
        // reads that record.
        const QString base = *whisperPackage.variantFolder(kBase);
        installCopy(base, FakeModelHub::whisperFiles(kBase));
        SettingsSuite::standard().setData(
            WhisperModelStore::defaultsKey(),
            QJsonDocument(QJsonObject{{kBase, WhisperModelStore::storedPath(base)}}).toJson());
        installCopy(parakeet.modelFolder(), FakeModelHub::transducerFiles("v3"));
        installCopy(unified.modelFolder(), FakeModelHub::transducerFiles("unified"));
        // The windows differ on purpose of the menu checks: 560 ms on disk for Latin and English,
        // 1120 ms for multilingual, so both "installed" and "to download" are seen for each size.
        installCopy(latin.modelFolder(560), FakeModelHub::transducerFiles("latin"));
        installCopy(multilingual.modelFolder(1120), FakeModelHub::transducerFiles("multi"));
        installCopy(english.modelFolder(560), FakeModelHub::transducerFiles("en560"));
    }

    // The store reads the folders recorded by earlier runs when it is made.
    void showPage()
    {
        // The backend receives a plain pointer to the store, so the store is made first and must
        // stay in place as long as the backend is used. Call this once per test, after the files
        // on disk are arranged.
        store = std::make_unique<WhisperModelStore>(whisperPackage, whisperEngine, package);
        store->setCancelWaitSeconds(5);
        backend = std::make_shared<SharedModelsPageBackend>(
            SharedModelsPageBackend::Services{store.get(), &parakeet, &unified, &latin, &multilingual, &english});
        // Connected before the view is made, so notifications sent while the view is being built
        // are counted as well.
        QObject::connect(backend.get(), &ModelsPageBackend::changed, [this] { ++changes; });
        view = std::make_unique<ModelsView>(backend);
        view->resize(820, 1180);
        view->show();
        spinFor(30ms);
    }

    // Searches the view afresh at each call, so callers keep no pointer to a row that the page
    // might replace. An unknown name gives null.
    QWidget* row(const QString& name) const { return view->findChild<QWidget*>(name); }

    // A message box can remain a child of the view after it is closed, so one that is not visible
    // is treated as absent.
    QMessageBox* dialog(const char* name) const
    {
        QMessageBox* box = view->findChild<QMessageBox*>(QString::fromLatin1(name));
        return box && box->isVisible() ? box : nullptr;
    }

    // The trash button, and the confirmation that an NVIDIA model asks for.
    void deleteFromPage(const QString& rowName)
    {
        // Rows named "package:…" go through the confirmation dialog, while "whisper:…" rows are
        // deleted by the button alone. The pause lets the dialog appear before it is looked up.
        press(row(rowName), QStringLiteral("Supprimer ce modèle"));
        spinFor(30ms);
        if (rowName.startsWith(QLatin1String("package:")))
            press(dialog("confirmDelete"), QStringLiteral("Supprimer"));
    }

    // Must stay ahead of the two packages, whose initializers build their folders from it.
    const QString documents = QDir::home().filePath(QStringLiteral("Documents"));
    // Slow enough for a download's progress to be seen and cancelled.
    FakeModelHub hub{FakeModelHub::Options{1000, 15ms, true}};
    std::shared_ptr<FakeRecognizerBackend> recognizers = std::make_shared<FakeRecognizerBackend>();
    SpeechPackage package{SpeechPackage::Options{
        documents + QStringLiteral("/SpeechModels"), QUrl(hub.baseUrl()), recognizers, fakeDecode, {}}};
    WhisperPackage whisperPackage{WhisperPackage::Options{documents, QUrl(hub.baseUrl()), recognizers, fakeDecode, {}}};
    WhisperTranscriptionService whisperEngine{whisperPackage};
    NemotronTranscriptionService latin{NemotronTranscriptionService::Variant::latin, package};
    NemotronTranscriptionService multilingual{NemotronTranscriptionService::Variant::multilingual, package};
    NemotronEnTranscriptionService english{package};
    UnifiedTranscriptionService unified{package};
    // Takes the addresses of the four engines above, so it is declared after them and destroyed
    // before them.
    ParakeetTranscriptionService parakeet{package, {&latin, &multilingual, &english, &unified, nullptr}};
    std::unique_ptr<WhisperModelStore> store;
    std::shared_ptr<SharedModelsPageBackend> backend;
    std::unique_ptr<ModelsView> view;
    int changes = 0;
};

// Deletes five of the six installed models one at a time and looks at all the remaining rows after
// each, so a deletion that reaches into a neighbour's folder fails at the step that caused it.
TEST_F(SharedModelsPageBackendTest, ModelsOnDiskShowAsInstalledAndEachDeletionRemovesOnlyItsModel)
{
    installEverything();
    showPage();

    // Shrinks along with the deletions below; multilingual Nemotron is not among them and must be
    // the single name left at the end.
    QStringList installed = {"whisper:" + kBase,      "package:parakeetV3",           "package:parakeetUnified",
                             "package:nemotronLatin", "package:nemotronMultilingual", "package:nemotronEnglish"};
    for (const QString& name : installed)
        EXPECT_TRUE(showsInstalled(row(name))) << name.toStdString();
    EXPECT_TRUE(offersDownload(row("whisper:" + kTiny)));
    // A window on disk carries a check mark and the other is offered as a download. English has
    // 560 ms, so its menu offers 1120 ms; multilingual has 1120 ms, so its menu offers 560 ms.
    const struct {
        const char* row;
        std::vector<const char*> items;
    } menus[] = {
        {"package:nemotronEnglish", {"✓ 560 ms — latence minimale", "Télécharger 1120 ms — recommandé"}},
        {"package:nemotronLatin", {"✓ 560 ms — latence minimale", "Télécharger 1120 ms — recommandé"}},
        {"package:nemotronMultilingual", {"✓ 1120 ms — recommandé", "Télécharger 560 ms — latence minimale"}},
    };
    for (const auto& menu : menus)
        for (const char* item : menu.items)
            EXPECT_NE(menuItem(row(QString::fromLatin1(menu.row)), QString::fromUtf8(item)), nullptr)
                << menu.row << ": " << textsIn(row(QString::fromLatin1(menu.row))).join(" | ").toStdString();
    EXPECT_EQ(hub.fileRequests(), 0u) << "showing the page starts nothing";
    // Being installed and being loaded are separate states: showing the page must not load the
    // model.
    EXPECT_EQ(parakeet.modelState(), EngineModelState::notLoaded());

    // Each deletion removes its own folder; every other model stays installed.
    const struct {
        // For the Nemotron models the folder is asked for without a window, so the whole model has
        // to go and not just one window of it.
        QString row;
        QString folder;
    } deletions[] = {
        {"whisper:" + kBase, *whisperPackage.variantFolder(kBase)}, {"package:parakeetV3", parakeet.modelFolder()},
        {"package:nemotronEnglish", english.modelRootFolder()},     {"package:nemotronLatin", latin.variantFolder()},
        {"package:parakeetUnified", unified.modelFolder()},
    };
    for (const auto& deletion : deletions) {
        SCOPED_TRACE(deletion.row.toStdString());
        // Without this check, a wrong path would satisfy the wait for the folder to vanish at
        // once.
        ASSERT_TRUE(QFileInfo::exists(deletion.folder));
        deleteFromPage(deletion.row);
        ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(deletion.folder); }));
        // Taken off the list before the inner loop, which then checks just the models that must
        // have survived.
        installed.removeOne(deletion.row);
        EXPECT_TRUE(spinUntil([&] { return offersDownload(row(deletion.row)); }))
            << textsIn(row(deletion.row)).join(" | ").toStdString();
        for (const QString& name : installed)
            EXPECT_TRUE(showsInstalled(row(name))) << name.toStdString();
    }
    EXPECT_EQ(installed, QStringList{"package:nemotronMultilingual"});
    EXPECT_TRUE(QFileInfo::exists(multilingual.modelFolder(1120)));
    EXPECT_FALSE(store->isDownloaded(kBase));
    const QString log = readDebugLog();
    // Exactly one line per deletion: none would mean the deletion was not logged, two that it ran
    // or was logged twice.
    EXPECT_EQ(log.count(QStringLiteral("APP Parakeet: modèle v3 supprimé (rangée)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("APP ParakeetUnified: modèle supprimé (rangée)")), 1);
}

TEST_F(SharedModelsPageBackendTest, DeletingEverythingRemovesTheWhisperAndPackageFoldersAndNothingBesideThem)
{
    installEverything();
    const QString hubFolder = *whisperPackage.hubFolder();
    // Something for the hub's cache to hold, so that its removal is tested along with that of the
    // models.
    writeFile(hubFolder + QStringLiteral("/.cache/huggingface/download/leftover"));
    // Paths close to what is deleted. "SpeechModels-old" begins like the package folder, and
    // someone/else lies in the same hub folder as the Whisper models, so matching by prefix or
    // wiping the whole hub folder would be caught.
    const QStringList kept = {documents + QStringLiteral("/notes.txt"),
                              documents + QStringLiteral("/SpeechModels-old/x"),
                              hubFolder + QStringLiteral("/models/someone/else/weights.bin"),
                              QDir::home().filePath(QStringLiteral("keep.txt"))};
    for (const QString& path : kept)
        writeFile(path);
    showPage();
    // A loaded engine goes back to "not loaded" as well.
    backend->load(Model::parakeetUnified, std::nullopt);
    // The engine has to be ready first; otherwise the "not loaded" awaited after the deletion
    // would already be true.
    ASSERT_TRUE(spinUntil([&] { return unified.modelState() == EngineModelState::ready(); }));

    auto* deleteAll = view->findChild<QPushButton*>(QStringLiteral("deleteAll"));
    ASSERT_NE(deleteAll, nullptr);
    deleteAll->click();
    spinFor(30ms);
    press(dialog("confirmDeleteAll"), QStringLiteral("Supprimer"));
    // The folder and the engine state may change at different moments, so the wait covers both.
    // The Whisper folders below get no wait of their own and must be gone by then.
    ASSERT_TRUE(spinUntil([&] {
        return !QFileInfo::exists(package.packageFolder()) && unified.modelState() == EngineModelState::notLoaded();
    }));

    EXPECT_FALSE(QFileInfo::exists(*whisperPackage.repositoryFolder()));
    EXPECT_FALSE(QFileInfo::exists(*whisperPackage.hubCacheFolder()));
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(store->isDownloaded(kBase));
    const QStringList rows = {"whisper:" + kBase,      "package:parakeetV3",           "package:parakeetUnified",
                              "package:nemotronLatin", "package:nemotronMultilingual", "package:nemotronEnglish"};
    for (const QString& name : rows)
        EXPECT_TRUE(spinUntil([&] { return offersDownload(row(name)); }, 2s)) << name.toStdString();
}

// Several downloads at once, each started the way the page offers it.
TEST_F(SharedModelsPageBackendTest, DownloadsStartedFromThePageShowProgressThenTheInstalledModel)
{
    showPage();
    // One entry per kind of download: the row, the gesture that starts it and an independent check
    // of the result on disk. The check must be false before the start and true at the end.
    const struct {
        QString row;
        std::function<void(QWidget*)> start;
        std::function<bool()> onDisk;
    } downloads[] = {
        {"whisper:" + kTiny, [](QWidget* r) { press(r, QStringLiteral("Télécharger")); },
         [&] { return store->isDownloaded(kTiny) && QFileInfo::exists(*whisperPackage.variantFolder(kTiny)); }},
        {"package:parakeetV3", [](QWidget* r) { press(r, QStringLiteral("Télécharger")); },
         [&] { return parakeet.isInstalled(); }},
        {"package:nemotronEnglish",
         [](QWidget* r) {
             // This download starts from the menu in order to choose the window. The ASSERT leaves
             // only the lambda, so with the item missing the test goes on and stops at the wait
             // for all the rows.
             QAction* window = menuItem(r, QStringLiteral("Télécharger 560 ms — latence minimale"));
             ASSERT_NE(window, nullptr);
             window->trigger();
         },
         [&] { return english.isInstalled(560); }},
    };
    for (const auto& download : downloads) {
        EXPECT_TRUE(offersDownload(row(download.row))) << download.row.toStdString();
        EXPECT_FALSE(download.onDisk());
        download.start(row(download.row));
    }

    // The distinct bar values seen for each row, gathered at every poll while the downloads run.
    std::map<QString, std::set<int>> fractions;
    const bool done = spinUntil([&] {
        bool all = true;
        for (const auto& download : downloads) {
            QWidget* r = row(download.row);
            if (const std::optional<int> bar = downloadBar(r))
                fractions[download.row].insert(*bar);
            // Evaluated after the bar has been sampled and without leaving the loop early, so
            // every row is sampled at each poll even when an earlier one is unfinished.
            all = all && showsInstalled(r);
        }
        return all;
    });
    ASSERT_TRUE(done);
    for (const auto& download : downloads) {
        SCOPED_TRACE(download.row.toStdString());
        EXPECT_TRUE(download.onDisk());
        // A row that never showed a bar gets an empty set here, and any_of() on an empty set is
        // false, so it fails. Values {0, 1000} fail as well, whereas {0, 340, 1000} pass.
        const std::set<int>& seen = fractions[download.row];
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 1000; }))
            << "a bar moved part of the way";
    }
    EXPECT_TRUE(store->specializing().isEmpty());
    // A download started from the page ends with the engine loaded, not merely with files on disk,
    // and for English with the same 560 ms window that was picked in the menu.
    EXPECT_EQ(parakeet.modelState(), EngineModelState::ready());
    EXPECT_EQ(english.loadedChunkMs(), std::optional<int>(560));
    EXPECT_GT(changes, 0);
}

// Covers both ways a download can end early: a repository the hub does not have, then a
// cancellation in mid-transfer for one Whisper and one Parakeet model.
TEST_F(SharedModelsPageBackendTest, ACancelledOrFailedDownloadLeavesNoFilesAndOffersTheDownloadAgain)
{
    showPage();
    // Not on the hub: the store's failure text shows under the row.
    const QString small = QStringLiteral("openai_whisper-small");
    press(row("whisper:" + small), QStringLiteral("Télécharger"));
    QLabel* error = view->findChild<QLabel*>("whisperError:" + small);
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(spinUntil([&] { return error->isVisible(); }));
    // Equality alone would also hold if both texts were empty, hence the separate check below.
    EXPECT_EQ(error->text(), store->errors().value(small));
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_TRUE(offersDownload(row("whisper:" + small)));

    const struct {
        QString row;
        QString folder;
    } cancels[] = {
        {"whisper:" + kTiny, *whisperPackage.variantFolder(kTiny)},
        {"package:parakeetV3", parakeet.modelFolder()},
    };
    for (const auto& cancel : cancels) {
        SCOPED_TRACE(cancel.row.toStdString());
        press(row(cancel.row), QStringLiteral("Télécharger"));
        // Waits until the bar has left zero, so the cancellation meets a transfer that is under
        // way. A row with no bar yet counts as 0.
        ASSERT_TRUE(spinUntil([&] { return downloadBar(row(cancel.row)).value_or(0) > 0; }));
        press(row(cancel.row), QStringLiteral("Annuler le téléchargement"));
        ASSERT_TRUE(spinUntil([&] { return offersDownload(row(cancel.row)); }));
        // The partial files go once the cancelled transfer has stopped.
        EXPECT_TRUE(spinUntil([&] { return partialFiles(cancel.folder).isEmpty(); }))
            << partialFiles(cancel.folder).join(" ").toStdString();
        EXPECT_FALSE(ModelHubDownloader::isComplete(cancel.folder));
    }
    // The Whisper download has a partial folder of its own, asked for separately from the variant
    // folder searched above.
    EXPECT_FALSE(QFileInfo::exists(*whisperPackage.partialDownloadFolder(kTiny)));
    EXPECT_FALSE(store->isDownloaded(kTiny));
    EXPECT_EQ(parakeet.modelState(), EngineModelState::notLoaded());
}

// The page that the application shell builds without arguments reads the process-wide
// engines and store.
TEST(SharedModelsPage, TheDefaultPageShowsTheModelsOfTheProcessWideEngines)
{
    // Uses no fixture: the copies are written where the shared engines themselves look, and before
    // the view is made. Parakeet v3 and English Nemotron then show as installed, while the models
    // not put there are still offered.
    installCopy(ParakeetTranscriptionService::shared().modelFolder(), FakeModelHub::transducerFiles("v3"));
    installCopy(NemotronEnTranscriptionService::shared().modelFolder(1120), FakeModelHub::transducerFiles("en"));
    ModelsView view;
    view.show();
    spinFor(30ms);
    EXPECT_TRUE(showsInstalled(view.findChild<QWidget*>(QStringLiteral("package:parakeetV3"))));
    EXPECT_TRUE(showsInstalled(view.findChild<QWidget*>(QStringLiteral("package:nemotronEnglish"))));
    EXPECT_TRUE(offersDownload(view.findChild<QWidget*>(QStringLiteral("package:parakeetUnified"))));
    EXPECT_TRUE(offersDownload(view.findChild<QWidget*>(QStringLiteral("whisper:") + kTiny)));
}

} // namespace

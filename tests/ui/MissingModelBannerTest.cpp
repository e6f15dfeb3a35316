// The missing-model banner over a real engine that downloads from a fake hub on loopback.
#include "ui/home/MissingModelBanner.h"

#include "model/TranscriptionMode.h"
#include "model/WhisperModel.h"
#include "speech/local/FakeModelHub.h"
#include "speech/local/FakeRecognizerBackend.h"
#include "speech/local/ModelHubDownloader.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "support/Await.h"
#include "support/FreePort.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

std::shared_ptr<TranscriptionMode> modeOn(TranscriptionProvider provider, const QString& model,
                                          const QString& name = QStringLiteral("Local"))
{
    auto mode = std::make_shared<TranscriptionMode>(name, QStringLiteral("waveform"), provider, model);
    return mode;
}

QPushButton* downloadButton(MissingModelBanner& banner)
{
    for (QPushButton* b : banner.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Télécharger"))
            return b;
    return nullptr;
}

} // namespace

TEST(MissingModelBanner, EngineChosenByProviderAndModel)
{
    const struct {
        TranscriptionProvider provider;
        const char* model;
        MissingModelRow row;
    } cases[] = {
        {TranscriptionProvider::parakeet, "nemotron-latin-0.6b", MissingModelRow::nemotronLatin},
        {TranscriptionProvider::parakeet, "nemotron-multilingual-0.6b", MissingModelRow::nemotronMultilingual},
        {TranscriptionProvider::parakeet, "nemotron-en-0.6b", MissingModelRow::nemotronEnglish},
        {TranscriptionProvider::parakeet, "parakeet-unified-0.6b", MissingModelRow::unified},
        {TranscriptionProvider::parakeet, "parakeet-tdt-0.6b-v3", MissingModelRow::parakeet},
        {TranscriptionProvider::parakeet, "Nemotron-Latin-0.6b", MissingModelRow::parakeet},
        {TranscriptionProvider::parakeet, "something-else", MissingModelRow::parakeet},
        {TranscriptionProvider::whisperLocal, "openai_whisper-base", MissingModelRow::whisper},
        {TranscriptionProvider::groq, "whisper-large-v3-turbo", MissingModelRow::none},
        {TranscriptionProvider::apple, "", MissingModelRow::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MissingModelEngines::rowFor(*modeOn(c.provider, QString::fromLatin1(c.model))), c.row) << c.model;
}

TEST(MissingModelBanner, DownloadsFromTheHubWithProgressAndGoesAwayWhenInstalled)
{
    test::FakeModelHub hub({4000, 15ms, true});
    hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::parakeetUnified).id,
                      test::FakeModelHub::transducerFiles("unified"));
    QTemporaryDir dir;
    auto backend = std::make_shared<test::FakeRecognizerBackend>();
    SpeechPackage package(
        SpeechPackage::Options{dir.filePath("SpeechModels"), QUrl(hub.baseUrl()), backend, test::fakeDecode, {}});
    UnifiedTranscriptionService engine(package);

    MissingModelEngines engines;
    engines.needsDownload = [&](const TranscriptionMode& mode) {
        return MissingModelEngines::rowFor(mode) == MissingModelRow::unified
            && !ModelHubDownloader::isComplete(engine.modelFolder());
    };
    engines.displayName = [](const QString&) { return QStringLiteral("Parakeet Unified (anglais)"); };
    engines.effectiveChunkMs = [](std::optional<int>) { return 1120; };
    int loads = 0;
    engines.packageEngine = [&](MissingModelRow row) -> std::optional<MissingModelEngines::PackageEngine> {
        if (row != MissingModelRow::unified)
            return std::nullopt;
        return MissingModelEngines::PackageEngine{
            &engine, [&](int) {
                ++loads;
                QCoro::Task<> t = [](UnifiedTranscriptionService& e) -> QCoro::Task<> { co_await e.load(); }(engine);
                Q_UNUSED(t);
            }};
    };

    // A cloud mode never shows the banner.
    MissingModelBanner cloud(modeOn(TranscriptionProvider::groq, QStringLiteral("whisper-large-v3-turbo")), engines);
    EXPECT_FALSE(cloud.isShown());
    EXPECT_EQ(cloud.control(), MissingModelBanner::Control::none);

    MissingModelBanner banner(
        modeOn(TranscriptionProvider::parakeet, QStringLiteral("parakeet-unified-0.6b"), QStringLiteral("Anglais")),
        engines);
    banner.show();
    ASSERT_TRUE(banner.isShown());
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.message(),
              QStringLiteral("Le mode « Anglais » utilise le modèle local Parakeet Unified (anglais), non téléchargé "
                             "sur cet ordinateur."));
    EXPECT_EQ(banner.control(), MissingModelBanner::Control::button);

    QPushButton* button = downloadButton(banner);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(loads, 1);

    // While the hub sends the files, the banner shows a growing download value.
    std::vector<double> seen;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            if (banner.control() == MissingModelBanner::Control::downloading && banner.progressValue())
                seen.push_back(*banner.progressValue());
            return !banner.isShown();
        },
        30s));
    ASSERT_FALSE(seen.empty());
    // Under load the page may sample only once; the value must never go back and must show
    // some progress.
    EXPECT_GE(seen.back(), seen.front());
    EXPECT_GT(seen.back(), 0.0);
    EXPECT_FALSE(banner.isVisible());
    // The banner goes as soon as the files are complete; the recogniser is built after that.
    EXPECT_TRUE(test::spinUntil([&] { return engine.modelState().is(EngineModelState::Kind::ready); }, 30s));
    EXPECT_GE(hub.fileRequests(), 4u);
}

// Without a way to the hub (no internet), "Télécharger" says why the download failed and offers
// itself again, rather than only coming back.
TEST(MissingModelBanner, AFailedDownloadSaysWhy)
{
    const quint16 closed = test::freePortOutsideEphemeralRange(); // nothing listens there
    ASSERT_NE(closed, 0);
    QTemporaryDir dir;
    auto backend = std::make_shared<test::FakeRecognizerBackend>();
    SpeechPackage package(SpeechPackage::Options{dir.filePath("SpeechModels"),
                                                 QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed)),
                                                 backend,
                                                 test::fakeDecode,
                                                 {}});
    UnifiedTranscriptionService engine(package);
    MissingModelEngines engines;
    engines.needsDownload = [&](const TranscriptionMode&) {
        return !ModelHubDownloader::isComplete(engine.modelFolder());
    };
    engines.displayName = [](const QString&) { return QStringLiteral("Parakeet Unified (anglais)"); };
    engines.packageEngine = [&](MissingModelRow) -> std::optional<MissingModelEngines::PackageEngine> {
        return MissingModelEngines::PackageEngine{
            &engine, [&](int) {
                QCoro::Task<> t = [](UnifiedTranscriptionService& e) -> QCoro::Task<> { co_await e.load(); }(engine);
                Q_UNUSED(t);
            }};
    };
    MissingModelBanner banner(modeOn(TranscriptionProvider::parakeet, QStringLiteral("parakeet-unified-0.6b")),
                              engines);
    banner.show();
    EXPECT_TRUE(banner.failureText().isEmpty()) << "nothing failed yet";

    QPushButton* button = downloadButton(banner);
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(test::spinUntil([&] { return engine.modelState().is(EngineModelState::Kind::failed); }, 30s));
    test::spinFor(50ms);
    EXPECT_TRUE(banner.isShown());
    EXPECT_EQ(banner.control(), MissingModelBanner::Control::button) << "it can be tried again";
    EXPECT_EQ(banner.failureText(), QStringLiteral("Téléchargement impossible : ") + engine.modelState().message());
    EXPECT_FALSE(engine.modelState().message().isEmpty());
}

TEST(MissingModelBanner, WhisperControlPrefersOptimisationAndIgnoresUnknownVariants)
{
    std::optional<double> progress;
    bool specializing = false;
    QStringList downloads;
    MissingModelEngines engines;
    engines.needsDownload = [](const TranscriptionMode&) { return true; };
    engines.whisper = MissingModelEngines::WhisperStore{
        {},
        [&](const QString&) { return progress; },
        [&](const QString&) { return specializing; },
        [&](const QString& v) { downloads << v; },
        {},
    };
    const QString known = WhisperModel::catalogue().first().variant;
    MissingModelBanner banner(modeOn(TranscriptionProvider::whisperLocal, known), engines);
    EXPECT_EQ(banner.control(), MissingModelBanner::Control::button);
    progress = 0.25;
    banner.refresh();
    EXPECT_EQ(banner.control(), MissingModelBanner::Control::downloading);
    EXPECT_EQ(banner.progressValue(), 0.25);
    specializing = true;
    banner.refresh();
    EXPECT_EQ(banner.control(), MissingModelBanner::Control::optimizing);
    EXPECT_FALSE(banner.progressValue().has_value());
    banner.download();
    EXPECT_EQ(downloads, QStringList{known});

    MissingModelBanner unknown(modeOn(TranscriptionProvider::whisperLocal, QStringLiteral("no-such-model")), engines);
    EXPECT_TRUE(unknown.isShown());
    unknown.download();
    EXPECT_EQ(downloads, QStringList{known});
}

} // namespace tirn

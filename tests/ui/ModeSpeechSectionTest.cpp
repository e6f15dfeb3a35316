// The speech section of the mode editor over model folders on disk and a fake model hub:
// which models show as downloaded, what a change of provider selects, and when a download
// starts by itself.
#include "base/Clock.h"
#include "speech/local/OnDeviceModelRig.h"
#include "ui/ModesPageFixture.h"
#include "ui/common/SpeechModelPicker.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Turns a provider into its row number by its place in allCases(), so chooseProvider relies on the
// provider box listing the providers in that same order. A provider absent from the list would
// give one past the last row, not -1.
int providerIndex(TranscriptionProvider provider)
{
    const auto& all = transcription_provider::allCases();
    return int(std::find(all.begin(), all.end(), provider) - all.begin());
}

// Joins the modes page fixture to the on-device model rig, so the editor under test and the
// assertions look at the same store, downloader and hub.
class ModeSpeechSectionTest : public test::ModesPageFixture, protected test::OnDeviceModelRig {
protected:
    ModeSpeechSectionTest()
    {
        // Puts two repositories on the hub: the Unified transducer, which two tests load before
        // opening the editor, and Whisper tiny, which the Whisper test lets the downloader fetch.
        hub.addRepository(SpeechPackage::hubRepository(SpeechRepository::parakeetUnified).id,
                          test::FakeModelHub::transducerFiles("unified"));
        hub.addRepository(WhisperPackage::hubRepository(QStringLiteral("openai_whisper-tiny"))->id,
                          test::FakeModelHub::whisperFiles(QStringLiteral("openai_whisper-tiny")));
    }

    // Replaces the shared store and downloader of the base fixture, so what a test installs
    // decides what its own editor lists.
    SpeechModelChoice models() override { return SpeechModelChoice(store, downloader); }

    // Dereferences triggers, which SetUp creates, so it belongs in a test body and not in the
    // constructor.
    std::unique_ptr<ModeEditor> makeEditor(const std::shared_ptr<TranscriptionMode>& mode)
    {
        return std::make_unique<ModeEditor>(mode, ModeEditor::Collaborators{*context, *triggers, models()}, nullptr);
    }

    static void chooseProvider(ModeEditor& editor, TranscriptionProvider provider)
    {
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // emitted by hand to take the user's path.
        Q_EMIT editor.speechPicker()->providerBox()->activated(providerIndex(provider));
    }
};

} // namespace

TEST_F(ModeSpeechSectionTest, GroqToOpenAITakesTheFirstOpenAIModelAndSavesTwice)
{
    // Each stamp a millisecond after the last: two edits within one millisecond would stamp the
    // same instant, and the second would find nothing to save.
    auto tick = std::make_shared<qint64>(QDateTime(QDate(2026, 1, 5), QTime(9, 0)).toMSecsSinceEpoch());
    // The counter is raised before it is read, so the first stamp is 09:00:00.001 and no two
    // readings are equal. The lambda shares ownership of it.
    Clock::setOverride([tick] { return QDateTime::fromMSecsSinceEpoch(++*tick); });
    const auto restoreClock = qScopeGuard([] { Clock::clearOverride(); });
    auto mode = addMode(QStringLiteral("Cloud"));
    auto editor = makeEditor(mode);
    SpeechModelPicker* picker = editor->speechPicker();
    EXPECT_TRUE(picker->modelSections().isEmpty());
    EXPECT_FALSE(picker->downloadNote()->isVisibleTo(editor.get()));
    // Zeroed here so that saves made while the mode and editor were set up stay out of the count.
    saves = 0;
    chooseProvider(*editor, TranscriptionProvider::openai);
    // column pastes its name argument into the SELECT, so an SQL expression works too and both
    // fields are read from one row of the store file.
    EXPECT_EQ(column(mode, QStringLiteral("transcriptionProviderRaw || '|' || transcriptionModel")),
              QStringLiteral("openai|gpt-4o-transcribe"));
    EXPECT_EQ(saves, 2) << "the provider, then the model that changed with it";
    EXPECT_EQ(picker->modelBox()->currentData().toString(), QStringLiteral("gpt-4o-transcribe"));
    // The same provider again changes nothing.
    chooseProvider(*editor, TranscriptionProvider::openai);
    EXPECT_EQ(saves, 2);

    // A cloud list is always plain.
    chooseProvider(*editor, TranscriptionProvider::deepgram);
    EXPECT_TRUE(picker->modelSections().isEmpty());
    EXPECT_EQ(picker->offeredModels(), transcription_provider::models(TranscriptionProvider::deepgram));
    EXPECT_EQ(hub.server().requestCount(), 0u);
}

TEST_F(ModeSpeechSectionTest, WhisperLocalWithNothingInstalledTakesTinyAndStartsOneDownload)
{
    auto mode = addMode(QStringLiteral("Local"));
    auto editor = makeEditor(mode);
    chooseProvider(*editor, TranscriptionProvider::whisperLocal);
    EXPECT_EQ(column(mode, QStringLiteral("transcriptionProviderRaw || '|' || transcriptionModel")),
              QStringLiteral("whisperKit|openai_whisper-tiny"));
    const QString tiny = WhisperPackage::hubRepository(QStringLiteral("openai_whisper-tiny"))->id;
    ASSERT_TRUE(test::spinUntil([&] { return store.isDownloaded(QStringLiteral("openai_whisper-tiny")); }, 30s));
    // Leaves time for an unwanted second download to reach the hub before the requests are
    // counted.
    test::spinFor(100ms);
    EXPECT_EQ(hub.listingRequests(tiny), 1u);
    EXPECT_EQ(downloader.attempted(), QSet<QString>{QStringLiteral("whisperKit:openai_whisper-tiny:1120")});
    // Once there, the model is listed as downloaded without anything else happening.
    EXPECT_EQ(editor->speechPicker()->modelSections(), (QStringList{"Téléchargés", "À télécharger"}));
    EXPECT_EQ(editor->speechPicker()->offeredModels().first(), QStringLiteral("openai_whisper-tiny"));
}

TEST_F(ModeSpeechSectionTest, NvidiaWithOneModelInstalledSelectsItAndStartsNothing)
{
    ASSERT_TRUE(test::await(unified.load()).has_value());
    // Counted after the load, whose own requests would otherwise hide whether the editor sent
    // more.
    const size_t requests = hub.server().requestCount();
    auto mode = addMode(QStringLiteral("Local"));
    auto editor = makeEditor(mode);
    chooseProvider(*editor, TranscriptionProvider::parakeet);
    EXPECT_EQ(column(mode, QStringLiteral("transcriptionModel")), QStringLiteral("parakeet-unified-0.6b"));
    SpeechModelPicker* picker = editor->speechPicker();
    EXPECT_EQ(picker->modelSections(), (QStringList{"Téléchargés", "À télécharger"}));
    EXPECT_EQ(picker->offeredModels(),
              (QStringList{"parakeet-unified-0.6b", "parakeet-tdt-0.6b-v3", "nemotron-latin-0.6b",
                           "nemotron-multilingual-0.6b", "nemotron-en-0.6b"}));
    EXPECT_TRUE(picker->downloadNote()->isVisibleTo(editor.get()));
    EXPECT_EQ(picker->modelBox()->currentData().toString(), QStringLiteral("parakeet-unified-0.6b"));
    // A download that starts by itself may need the event loop, so the loop runs a while before
    // the counts are compared.
    test::spinFor(150ms);
    EXPECT_EQ(hub.server().requestCount(), requests);
    EXPECT_TRUE(downloader.attempted().isEmpty());
}

TEST_F(ModeSpeechSectionTest, TheAnalysisWindowShowsForStreamingModelsAndKeepsAWindowFromElsewhere)
{
    ASSERT_TRUE(test::await(unified.load()).has_value());
    auto mode = addMode(QStringLiteral("Local"));
    mode->transcriptionProviderRaw = QStringLiteral("parakeet");
    mode->transcriptionModel = QStringLiteral("parakeet-unified-0.6b");
    // Written straight to the store, since the editor's list has no 2240 entry to pick.
    mode->nemotronChunkMs = 2240;
    ASSERT_TRUE(context->save());
    auto editor = makeEditor(mode);
    QComboBox* chunk = editor->speechPicker()->chunkBox();
    QComboBox* model = editor->speechPicker()->modelBox();
    EXPECT_FALSE(chunk->isVisibleTo(editor.get()));
    const int english = model->findData(QStringLiteral("nemotron-en-0.6b"));
    ASSERT_GE(english, 0);
    saves = 0;
    Q_EMIT model->activated(english);
    EXPECT_TRUE(chunk->isVisibleTo(editor.get()));
    EXPECT_EQ(chunk->currentIndex(), -1) << "a window this computer does not offer shows no choice";
    // Changing the model leaves the unlisted 2240 in the store, even though the box shows no
    // choice.
    EXPECT_EQ(column(mode, QStringLiteral("transcriptionModel || '|' || nemotronChunkMs")),
              QStringLiteral("nemotron-en-0.6b|2240"));
    EXPECT_EQ(chunk->itemText(0), QStringLiteral("Par défaut (1120 ms)"));
    // The English model is missing at every window: picking it started the download run.
    EXPECT_TRUE(test::spinUntil([&] { return !downloader.attempted().isEmpty() || downloader.isRunning(); }, 10s));
    Q_EMIT chunk->activated(0);
    // The default entry stores NULL, not 1120; coalesce turns it into a word the comparison can
    // see.
    EXPECT_EQ(column(mode, QStringLiteral("coalesce(nemotronChunkMs, 'none')")), QStringLiteral("none"));
    EXPECT_EQ(chunk->currentIndex(), 0);
    Q_EMIT model->activated(model->findData(QStringLiteral("parakeet-unified-0.6b")));
    EXPECT_FALSE(chunk->isVisibleTo(editor.get()));
    // One save each for the English model, the cleared window and the return to Unified.
    EXPECT_EQ(saves, 3);
    // Lets the download run end before the fixture is torn down; its outcome does not matter here,
    // so the result is dropped.
    test::spinUntil([&] { return !downloader.isRunning(); }, 10s);
}

} // namespace tirn

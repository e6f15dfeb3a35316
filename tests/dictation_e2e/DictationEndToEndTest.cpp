// Whole dictations against the session's real parts: the virtual microphone, the X server
// with a focused window of this process, its clipboard and selection, and the store file.
#include "base/AppPaths.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/LiveTranscriber.h"
#include "dictation/ModeChoice.h"
#include "dictation/RecordingsFolder.h"
#include "dictation_audio/MicFeeder.h"
#include "support/FocusedTextWindow.h"
#include "support/RecordingsLeft.h"
#include "support/SpeechFixtures.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QClipboard>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kSpeech = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
const QString tooShort = QStringLiteral("Dictée trop courte — rien n'a été entendu.");

QStringList leftoverRecordings()
{
    return test::recordingFilesLeft();
}

} // namespace

class DictationEndToEndTest : public test::DictationTestFixture {
protected:
    void SetUp() override
    {
        DictationTestFixture::SetUp();
        // Sounds and media play no part here; the Return timing and the text do.
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
        ASSERT_TRUE(focused.show());
        edit = focused.edit;
    }

    void TearDown() override
    {
        feeder.reset();
        DictationTestFixture::TearDown();
    }

    // The microphone plays `pcm` in a loop from now on.
    void play(const QByteArray& pcm)
    {
        feeder = std::make_unique<test::MicFeeder>(pcm);
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    // A mode on the system recogniser (recognising while recording when `live`), started from
    // a shortcut; when this returns it has heard the whole of a real spoken sentence and is
    // still recording.
    // An English mode on the system recogniser, recognising while recording when `live`; no
    // language model takes part, whatever the levels of a recording.
    std::shared_ptr<TranscriptionMode> addSystemRecognizerMode(const QString& name, bool live, qint64 sortOrder = 0)
    {
        auto mode = addMode(name, sortOrder);
        mode->transcriptionProviderRaw = QStringLiteral("apple");
        mode->transcriptionModel = QStringLiteral("apple-on-device");
        mode->language = QStringLiteral("en-US");
        mode->liveTranscription = live;
        EXPECT_TRUE(context->save());
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        return mode;
    }

    void recogniseUntilHeard(bool live = false)
    {
        addSystemRecognizerMode(QStringLiteral("Anglais"), live);

        const QByteArray speech = test::MicFeeder::file(kSpeech);
        ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
        feeder =
            std::make_unique<test::MicFeeder>(test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0));
        ASSERT_TRUE(feeder->startHeld());
        test::await(controller->start(DictationController::Trigger::hotkey));
        ASSERT_EQ(controller->state(), RecordingState::recording);
        feeder->release();
        const double speechSeconds = speech.size() / 2.0 / 16000.0;
        ASSERT_TRUE(test::spinUntil([&] { return feeder->playedSeconds() > 0.3 + speechSeconds + 0.8; }, 30s));
    }

    test::FocusedTextWindow focused;
    QLineEdit* edit = nullptr;
    std::unique_ptr<test::MicFeeder> feeder;
};

TEST_F(DictationEndToEndTest, AShortcutDictationIsTranscribedRewrittenSavedAndPasted)
{
    addEntry();
    auto mode = addMode(QStringLiteral("Formel"));
    mode->enableAIEnhancement = true;
    mode->promptTemplate = QStringLiteral("Rends-le formel.");
    ASSERT_TRUE(context->save());
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("bonjour murmel brook")));
    server.reply(
        anthropicPath, 200,
        anthropicAnswer(
            QStringLiteral("Bonjour, Murmelbrook.\n<mb-meta>{\"fixes\": 1, \"category\": \"work_message\"}</mb-meta>"),
            50, 8));
    play(test::MicFeeder::sine(1.0, 0.3));

    dictateFromShortcut(1500ms);
    EXPECT_EQ(overlay.shown, 1);
    EXPECT_EQ(sounds.played, (QStringList{QStringLiteral("Pop"), QStringLiteral("Glass")}));

    const auto speech = requestsTo(groqPath);
    ASSERT_EQ(speech.size(), 1u);
    const auto* prompt = test::findPart(speech[0].parts, "prompt");
    ASSERT_TRUE(prompt);
    EXPECT_NE(prompt->content.find("Murmelbrook"), std::string::npos) << prompt->content;
    ASSERT_EQ(requestsTo(anthropicPath).size(), 1u);

    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    const Transcription& t = *stored[0];
    EXPECT_EQ(t.text, QStringLiteral("Bonjour, Murmelbrook."));
    EXPECT_EQ(t.rawWhisperText, QStringLiteral("bonjour murmel brook"));
    EXPECT_EQ(t.afterReplacementsText, QStringLiteral("bonjour Murmelbrook"));
    EXPECT_TRUE(t.enhancedByAI);
    EXPECT_EQ(t.aiFixCount, 1);
    EXPECT_EQ(t.categoryRaw, QStringLiteral("work_message"));
    EXPECT_NEAR(t.duration, 1.5, 0.5);
    EXPECT_TRUE(t.transcriptionSeconds.has_value());
    EXPECT_TRUE(t.aiSeconds.has_value());

    ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("Bonjour, Murmelbrook."); }, 5s))
        << edit->text().toStdString();
    EXPECT_TRUE(leftoverRecordings().isEmpty()) << leftoverRecordings().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(controller->state(), RecordingState::finished);
    test::spinFor(1250ms);
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(overlay.visible);
}

TEST_F(DictationEndToEndTest, TheSystemRecogniserHearsTheRealRecording)
{
    ASSERT_NO_FATAL_FAILURE(recogniseUntilHeard());
    test::await(controller->stop());

    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_TRUE(test::spinUntil([&] { return edit->text().contains(QStringLiteral("go forward ten meters")); }, 5s))
        << edit->text().toStdString();
    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->transcriptionProvider, QStringLiteral("apple"));
    EXPECT_TRUE(leftoverRecordings().isEmpty());
}

TEST_F(DictationEndToEndTest, AStopAtFourTenthsOfASecondSavesNothing)
{
    addMode(QStringLiteral("Normal"));
    play(test::MicFeeder::sine(1.0, 0.3));
    dictateFromShortcut(400ms);
    EXPECT_EQ(controller->errorMessage(), tooShort);
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(overlay.visible);
    EXPECT_TRUE(storedDictations().empty());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(leftoverRecordings().isEmpty()) << leftoverRecordings().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(DictationEndToEndTest, ASendingModePressesReturnAfterThePaste)
{
    const auto sending = addMode(QStringLiteral("Envoi"));
    const auto quiet = addMode(QStringLiteral("Sans envoi"), 1);
    SettingsSuite::standard().setStringArray(QStringLiteral("tirn.mac.autoSendEnter"),
                                             QStringList{sending->id.toString(QUuid::WithoutBraces).toUpper()});
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("message envoyé")));
    QElapsedTimer clock;
    clock.start();
    qint64 textAt = -1;
    QList<qint64> returns;
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&](const QString& text) {
        if (!text.isEmpty() && textAt < 0)
            textAt = clock.elapsed();
    });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [&] { returns.append(clock.elapsed()); });
    play(test::MicFeeder::sine(1.0, 0.3));

    controller->selectMode(*sending);
    dictateFromShortcut(700ms);
    ASSERT_TRUE(test::spinUntil([&] { return !returns.isEmpty(); }, 5s));
    ASSERT_GE(textAt, 0);
    EXPECT_EQ(edit->text(), QStringLiteral("message envoyé"));
    // The paste lands a little after it was posted, so allow for that delay.
    EXPECT_GE(returns.front() - textAt, 300) << "Return comes 0.35 s after the paste";

    edit->clear();
    returns.clear();
    controller->selectMode(*quiet);
    dictateFromShortcut(700ms);
    ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("message envoyé"); }, 5s));
    test::spinFor(800ms);
    EXPECT_TRUE(returns.isEmpty()) << "a mode outside the set sends no Return";
}

TEST_F(DictationEndToEndTest, AStartDuringFinishedKeepsTheNewRecording)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("première")));
    play(test::MicFeeder::sine(1.0, 0.3));
    dictateFromShortcut(700ms);
    ASSERT_EQ(controller->state(), RecordingState::finished);

    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording);
    test::spinFor(1500ms);
    EXPECT_EQ(controller->state(), RecordingState::recording) << "the earlier return to idle was cancelled";
    controller->cancel();
    EXPECT_EQ(controller->state(), RecordingState::idle);
    ASSERT_TRUE(test::spinUntil([&] { return leftoverRecordings().isEmpty(); }, 5s));
    EXPECT_EQ(storedDictations().size(), 1u);
}

TEST_F(DictationEndToEndTest, AStopAndAStartWhileTheFirstStopEndsTheRecordingChangeNothing)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("une seule dictée")));
    play(test::MicFeeder::sine(1.0, 0.3));
    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording);
    test::spinFor(700ms);

    QCoro::Task<> first = controller->stop();
    if (controller->state() != RecordingState::recording) {
        test::await(std::move(first));
        GTEST_SKIP() << "the recorder completed its file before the stop could wait for it: no race to observe";
    }
    test::await(controller->stop());
    test::await(controller->start(DictationController::Trigger::hotkey));
    test::await(std::move(first));

    EXPECT_FALSE(controller->recorder().isRecording()) << "the microphone is closed";
    EXPECT_EQ(storedDictations().size(), 1u);
    EXPECT_EQ(requestsTo(groqPath).size(), 1u);
    ASSERT_TRUE(waitForState(RecordingState::idle, 3s));
    EXPECT_FALSE(overlay.visible);

    dictateFromShortcut(700ms);
    EXPECT_EQ(storedDictations().size(), 2u);
    EXPECT_EQ(controller->state(), RecordingState::finished);
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_TRUE(leftoverRecordings().isEmpty()) << leftoverRecordings().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DictationEndToEndTest, ACancelWhileTheFileIsCompletedKeepsNothing)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("annulée")));
    play(test::MicFeeder::sine(1.0, 0.3));
    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording);
    test::spinFor(700ms);

    QCoro::Task<> stopping = controller->stop();
    if (controller->state() != RecordingState::recording) {
        test::await(std::move(stopping));
        GTEST_SKIP()
            << "the recorder completed its file before the stop could wait for it: nothing to cancel in between";
    }
    controller->cancel();
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(overlay.visible);
    test::await(std::move(stopping));
    test::spinFor(300ms);

    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(storedDictations().empty());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_TRUE(leftoverRecordings().isEmpty()) << leftoverRecordings().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DictationEndToEndTest, ACancelWhileLiveRecognitionWaitsForItsTextKeepsNothing)
{
    ASSERT_NO_FATAL_FAILURE(recogniseUntilHeard(true));
    ASSERT_TRUE(controller->liveModeActive());

    QCoro::Task<> stopping = controller->stop();
    ASSERT_EQ(controller->state(), RecordingState::recording) << "the stop waits for the final text";
    controller->cancel();
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(overlay.visible);
    test::await(std::move(stopping));
    test::spinFor(500ms);

    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_TRUE(storedDictations().empty());
    EXPECT_TRUE(edit->text().isEmpty()) << edit->text().toStdString();
    EXPECT_EQ(controller->lastText(), std::nullopt);
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_FALSE(controller->live().isRunning());

    // The recogniser is free for the next dictation.
    test::await(controller->start(DictationController::Trigger::hotkey));
    EXPECT_EQ(controller->state(), RecordingState::recording);
    controller->cancel();
}

TEST_F(DictationEndToEndTest, TheFirstLiveDictationKeepsTheWordsSaidRightAfterThePress)
{
    addSystemRecognizerMode(QStringLiteral("En direct"), true);
    const QByteArray speech = test::MicFeeder::file(kSpeech);
    ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
    // The controller of a new run: its live recogniser has never been loaded.
    ASSERT_FALSE(controller->live().isLoaded());
    feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0));
    ASSERT_TRUE(feeder->startHeld());
    test::spinFor(200ms);

    // The press; the user speaks 0.3 s later.
    QCoro::Task<> starting = controller->start(DictationController::Trigger::hotkey);
    feeder->release();
    test::await(std::move(starting));
    ASSERT_EQ(controller->state(), RecordingState::recording)
        << controller->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(controller->liveModeActive());
    const double speechSeconds = speech.size() / 2.0 / 16000.0;
    ASSERT_TRUE(test::spinUntil([&] { return feeder->playedSeconds() > 0.3 + speechSeconds + 0.8; }, 30s));
    test::await(controller->stop());

    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u) << controller->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(stored[0]->text.startsWith(QStringLiteral("go forward"))) << stored[0]->text.toStdString();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DictationEndToEndTest, ChoosingALiveModeOrLaunchingWithOneLoadsItsRecogniser)
{
    auto live = addSystemRecognizerMode(QStringLiteral("En direct"), true);
    auto cloud = addMode(QStringLiteral("Nuage"), 1);

    // A mode that does not dictate live loads nothing.
    controller->selectMode(*cloud);
    test::spinFor(300ms);
    EXPECT_FALSE(controller->live().isLoaded());

    controller->selectMode(*live);
    EXPECT_TRUE(test::spinUntil([&] { return controller->live().isLoaded(); }, 30s));

    // The next run starts with that mode active: the launch loads it too.
    controller = std::make_unique<DictationController>(test::sharedCollaborators());
    controller->setModelContext(context.get());
    ASSERT_FALSE(controller->live().isLoaded());
    controller->prewarmActiveMode();
    EXPECT_TRUE(test::spinUntil([&] { return controller->live().isLoaded(); }, 30s));
}

TEST_F(DictationEndToEndTest, WithNoModeChosenTheLaunchLoadsTheFirstModesRecogniserAndSoDoesAChoiceFromASync)
{
    // Nothing chosen yet (modes another computer brought): the first mode is the one that dictates.
    auto live = addSystemRecognizerMode(QStringLiteral("En direct"), true, 0);
    auto cloud = addMode(QStringLiteral("Nuage"), 1);
    SharedDefaults::setString(std::nullopt, SharedDefaultsKey::activeModeID);
    controller = std::make_unique<DictationController>(test::sharedCollaborators());
    controller->setModelContext(context.get());
    ASSERT_EQ(controller->activeModeID(), std::nullopt);
    controller->prewarmActiveMode();
    EXPECT_TRUE(test::spinUntil([&] { return controller->live().isLoaded(); }, 30s));

    // A run in the cloud mode; another computer then chooses the live one, which the settings
    // mirror brings here.
    ModeChoice::storeSharedModeID(cloud->id, SharedDefaultsKey::activeModeID);
    controller = std::make_unique<DictationController>(test::sharedCollaborators());
    controller->setModelContext(context.get());
    controller->prewarmActiveMode();
    test::spinFor(300ms);
    ASSERT_FALSE(controller->live().isLoaded());
    ModeChoice::storeSharedModeID(live->id, SharedDefaultsKey::activeModeID);
    NotificationCenter::instance().post(NotificationCenter::cloudSettingsDidSync);
    EXPECT_TRUE(test::spinUntil([&] { return controller->activeModeID() == live->id; }, 5s));
    EXPECT_TRUE(test::spinUntil([&] { return controller->live().isLoaded(); }, 30s));
}

TEST_F(DictationEndToEndTest, ADictationSavedDuringALongPassKeepsItsRecordingUntilItIsOnDisk)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("rien ne se perd")));
    play(test::MicFeeder::sine(1.0, 0.3));

    // An import holds the store's saves for the whole dictation.
    container->holdSaves();
    dictateFromShortcut(1500ms);
    ASSERT_TRUE(waitForState(RecordingState::finished)) << controller->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(storedDictations().empty()) << "the save waits for the pass";

    // A run that ended now would leave the dictation to the next launch's queue.
    test::spinFor(200ms);
    const auto leftovers = InterruptedDictations::collect(RecordingsFolder::thisRun());
    ASSERT_EQ(leftovers.size(), 1u) << leftoverRecordings().join(QLatin1Char(' ')).toStdString();

    // Once the pass hands the store back, the record is written and the files go.
    container->releaseSaves();
    ASSERT_EQ(storedDictations().size(), 1u);
    EXPECT_EQ(storedDictations()[0]->text, QStringLiteral("rien ne se perd"));
    EXPECT_TRUE(test::spinUntil([] { return leftoverRecordings().isEmpty(); }, 5s))
        << leftoverRecordings().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DictationEndToEndTest, TheSelectedTextIsReplacedByTheModelsAnswer)
{
    addMode(QStringLiteral("Normal"));
    server.reply(anthropicPath, 200,
                 anthropicAnswer(QStringLiteral("The quick brown fox.\n<mb-meta>{\"fixes\": 2}</mb-meta>"), 10, 5));
    edit->setText(QStringLiteral("teh quikc brown fox"));
    // Selected from the keyboard, as a user would: the window then owns the selection.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(test::spinUntil([&] { return edit->selectedText() == edit->text(); }, 5s));

    test::await(controller->transformSelection(QStringLiteral("Corrige.")));
    ASSERT_EQ(requestsTo(anthropicPath).size(), 1u);
    EXPECT_EQ(firstTurn(requestsTo(anthropicPath)[0]),
              QStringLiteral("Corrige.\n\n<TRANSCRIPT>\nteh quikc brown fox\n</TRANSCRIPT>"));
    ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("The quick brown fox."); }, 5s))
        << edit->text().toStdString();
    EXPECT_EQ(controller->state(), RecordingState::finished);

    // Nothing selected anywhere: the message, and no request.
    QApplication::clipboard()->clear(QClipboard::Selection);
    edit->deselect();
    ASSERT_TRUE(waitForState(RecordingState::idle, 3s));
    test::await(controller->transformSelection(QStringLiteral("Corrige.")));
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Sélectionne du texte d'abord, puis relance la transformation."));
    EXPECT_EQ(requestsTo(anthropicPath).size(), 1u);
    EXPECT_EQ(edit->text(), QStringLiteral("The quick brown fox."));
}

} // namespace tirn

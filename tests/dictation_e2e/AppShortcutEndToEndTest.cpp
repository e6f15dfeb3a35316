// The running application dictating from its global toggle shortcut, pressed on the
// session's real X server with xdotool, into a focused window, from the virtual microphone;
// the first dictation to a vendor waits for the user's answer to the consent question, and the
// first press of a launch counts even before the main window has appeared.
#include "ai/LLMTestFixture.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationController.h"
#include "dictation/PrimaryShortcutMode.h"
#include "dictation_audio/MicFeeder.h"
#include "model/DictionaryEntry.h"
#include "model/ModelStore.h"
#include "model/TranscriptionMode.h"
#include "platform/GlobalShortcuts.h"
#include "speech/CloudEndpoints.h"
#include "speech/SpeechTestSupport.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/ConsentDialogs.h"
#include "support/FocusedTextWindow.h"
#include "support/Xdotool.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"

#include <QClipboard>
#include <QGuiApplication>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr const char* groqPath = "/openai/v1/audio/transcriptions";
const QString kSpeech = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

bool pressToggleShortcut()
{
    return test::xdotoolKey(QStringLiteral("super+alt+d"));
}

} // namespace

// The vendors on loopback and the program of the test, which each test starts.
class ShortcutDictationFixture : public test::LLMTestFixture {
protected:
    std::unique_ptr<TirnApp> app;
    std::unique_ptr<test::MicFeeder> feeder;
    test::FocusedTextWindow focused;

    void SetUp() override
    {
        LLMTestFixture::SetUp();
        CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(server.baseUrl()));
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
    }

    void TearDown() override
    {
        test::spinFor(50ms);
        app.reset();
        feeder.reset();
        LLMTestFixture::TearDown();
    }

    // The start-up, without the scenes.
    void launch()
    {
        auto started = TirnApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        app->dictation().claude().setBaseUrl(server.baseUrl());
    }

    bool waitForState(RecordingState state, std::chrono::milliseconds limit = 10s)
    {
        return test::spinUntil([&] { return app->dictation().state() == state; }, limit);
    }
};

class AppShortcutEndToEndTest : public ShortcutDictationFixture {
protected:
    void SetUp() override
    {
        ShortcutDictationFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(launch());
        app->presentScenes();
        // The main window appears (the shortcuts got their handlers at the start-up), then the
        // user goes back to the program they type into.
        ASSERT_TRUE(test::spinUntil([&] { return app->appearance().namedShortcutsRegistered(); }, 5s));
        ASSERT_TRUE(focused.show());
        test::spinFor(300ms); // the grabs are in place
    }

    ModelContext& store() { return app->mainContext(); }

    // A mode of the test's own, made the active one: a first run already has its "Normal".
    std::shared_ptr<TranscriptionMode> addMode(const QString& name)
    {
        auto mode = std::make_shared<TranscriptionMode>(name);
        store().insert(mode);
        EXPECT_TRUE(store().save());
        app->dictation().selectMode(*mode);
        return mode;
    }

    std::vector<std::shared_ptr<Transcription>> storedDictations()
    {
        auto all = store().fetch<Transcription>();
        EXPECT_TRUE(all.has_value());
        return all ? *all : std::vector<std::shared_ptr<Transcription>>{};
    }

    std::vector<test::FakeHttpServer::Recorded> speechRequests()
    {
        std::vector<test::FakeHttpServer::Recorded> speech;
        for (const auto& r : server.requests())
            if (r.path == groqPath)
                speech.push_back(r);
        return speech;
    }

    // A user who never agreed to any vendor, dictating in the default mode (Groq) into the
    // focused window, from the shortcut, with no language model taking part.
    void dictateAsANewUser()
    {
        SettingsSuite::group()->remove(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey));
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        recordFromTheShortcut(R"({"text": "bonjour tout le monde"})");
        ASSERT_TRUE(pressToggleShortcut());
    }

    // In the "Normal" mode (Groq, which answers `vendorAnswer`), the shortcut starts a
    // dictation that then records 1.2 s of the virtual microphone.
    void recordFromTheShortcut(const char* vendorAnswer)
    {
        addMode(QStringLiteral("Normal"));
        server.reply(groqPath, 200, vendorAnswer);
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
        ASSERT_TRUE(pressToggleShortcut());
        ASSERT_TRUE(waitForState(RecordingState::recording, 5s));
        test::spinFor(1200ms);
    }

    // Real hands let go of Super and Alt first and of D 0.8 s later, long after the text came:
    // the text reaches the focused window, or waits on the clipboard and the program says so.
    void stopLettingGoOfTheLetterLast(const QString& text)
    {
        ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt")}));
        ASSERT_TRUE(test::spinUntil([&] { return speechRequests().size() == 1; }, 5s));
        test::spinFor(800ms);
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("d")}));

        ASSERT_TRUE(waitForState(RecordingState::finished, 10s))
            << app->dictation().errorMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(test::spinUntil([&] { return storedDictations().size() == 1; }, 5s));
        if (app->dictation().pasteMissed()) {
            // Said not pasted ("Pas collé — Ctrl+V"): the text waits on the clipboard.
            test::spinFor(1100ms);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
            EXPECT_TRUE(focused.edit->text().isEmpty()) << focused.edit->text().toStdString();
        } else {
            // Said pasted ("Collé !"): the text really is in the window.
            EXPECT_TRUE(test::spinUntil([&] { return focused.edit->text() == text; }, 5s))
                << focused.edit->text().toStdString();
        }
    }

    // The question for Groq, on top of the window being typed in, which keeps the focus,
    // before anything was sent.
    ConsentDialog* groqQuestion()
    {
        ConsentDialog* dialog = test::waitForArmedConsentDialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        EXPECT_EQ(dialog->text(), QStringLiteral("Envoyer tes dictées à Groq ?"));
        const Window native = Window(dialog->winId());
        EXPECT_EQ(test::x11InputFocus(), Window(focused.window.winId()));
        EXPECT_GT(test::x11StackIndex(native), test::x11StackIndex(Window(focused.window.winId())));
        EXPECT_EQ(server.requestCount(), 0u) << "nothing leaves before the answer";
        return dialog;
    }

    static bool clickAnswer(ConsentDialog* dialog, int index)
    {
        QPushButton* button = dialog->answerButtons()[index];
        return test::xdotoolClickAt(button->mapToGlobal(button->rect().center()));
    }
};

TEST_F(AppShortcutEndToEndTest, TheToggleShortcutPressedTwiceDictatesIntoTheFocusedWindow)
{
    store().insert(std::make_shared<DictionaryEntry>(
        QStringLiteral("Murmelbrook"), QStringList{QStringLiteral("murmel brook")}, std::nullopt, qint64(7), true));
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, R"({"text": "bonjour murmel brook"})");
    feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
    ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";

    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(waitForState(RecordingState::recording, 5s))
        << app->dictation().errorMessage().value_or(QString()).toStdString();
    test::spinFor(1500ms);
    ASSERT_TRUE(pressToggleShortcut());

    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("bonjour Murmelbrook"); }, 10s))
        << focused.edit->text().toStdString();
    const auto speech = speechRequests();
    ASSERT_EQ(speech.size(), 1u);
    const auto* prompt = test::findPart(speech[0].parts, "prompt");
    ASSERT_TRUE(prompt);
    EXPECT_NE(prompt->content.find("Murmelbrook"), std::string::npos) << prompt->content;

    // The record is saved once the paste is known to have reached the window.
    ASSERT_TRUE(waitForState(RecordingState::finished, 5s));
    const auto stored = storedDictations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->rawWhisperText, QStringLiteral("bonjour murmel brook"));
    EXPECT_EQ(stored[0]->afterReplacementsText, QStringLiteral("bonjour Murmelbrook"));
    EXPECT_EQ(stored[0]->text, QStringLiteral("bonjour Murmelbrook"));

    ASSERT_EQ(app->dictation().state(), RecordingState::finished);
    test::spinFor(1250ms);
    EXPECT_EQ(app->dictation().state(), RecordingState::idle);
}

TEST_F(AppShortcutEndToEndTest, AStopWhoseLetterIsLetGoOfLastStillDeliversTheText)
{
    recordFromTheShortcut(R"({"text": "rien ne se perd"})");
    stopLettingGoOfTheLetterLast(QStringLiteral("rien ne se perd"));
}

TEST_F(AppShortcutEndToEndTest, AHybridStopWhoseLetterIsLetGoOfLastStillDeliversTheText)
{
    // In the hybrid mode a tap starts a dictation that goes on; the next press stops it at its
    // key-down, and this one, held 0.8 s, is a long press too.
    primary_shortcut_mode::save(PrimaryShortcutMode::hybrid);
    recordFromTheShortcut(R"({"text": "rien ne se perd non plus"})");
    ASSERT_EQ(app->dictation().state(), RecordingState::recording) << "the tap left the dictation running";
    stopLettingGoOfTheLetterLast(QStringLiteral("rien ne se perd non plus"));
}

TEST_F(AppShortcutEndToEndTest, TheSystemRecogniserHearsTheRealRecordingFromTheShortcut)
{
    auto mode = addMode(QStringLiteral("Anglais"));
    mode->transcriptionProviderRaw = QStringLiteral("apple");
    mode->transcriptionModel = QStringLiteral("apple-on-device");
    mode->language = QStringLiteral("en-US");
    ASSERT_TRUE(store().save());
    app->dictation().selectMode(*mode);
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);

    const QByteArray speech = test::MicFeeder::file(kSpeech);
    ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
    feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0));
    ASSERT_TRUE(feeder->startHeld());
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(waitForState(RecordingState::recording, 5s));
    feeder->release();
    const double speechSeconds = speech.size() / 2.0 / 16000.0;
    ASSERT_TRUE(test::spinUntil([&] { return feeder->playedSeconds() > 0.3 + speechSeconds + 0.8; }, 30s));
    ASSERT_TRUE(pressToggleShortcut());

    ASSERT_TRUE(
        test::spinUntil([&] { return focused.edit->text().contains(QStringLiteral("go forward ten meters")); }, 15s))
        << focused.edit->text().toStdString();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AppShortcutEndToEndTest, TheFirstDictationToAVendorIsSentOnceTheUserAllowsIt)
{
    dictateAsANewUser();
    ConsentDialog* dialog = groqQuestion();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(clickAnswer(dialog, 0));

    ASSERT_TRUE(test::spinUntil(
        [&] {
            const auto stored = storedDictations();
            return stored.size() == 1 && stored[0]->text == QStringLiteral("bonjour tout le monde");
        },
        10s))
        << qPrintable(app->dictation().errorMessage().value_or(QString()));
    test::spinFor(500ms);
    EXPECT_EQ(speechRequests().size(), 1u);
    EXPECT_EQ(test::storedConsentGrants(), QStringList{QStringLiteral("groq")});
    EXPECT_TRUE(test::visibleConsentDialogs().isEmpty());

    // Granted for good: the next dictation goes without a question.
    ASSERT_TRUE(waitForState(RecordingState::idle, 5s));
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(waitForState(RecordingState::recording, 5s));
    test::spinFor(1200ms);
    ASSERT_TRUE(pressToggleShortcut());
    ASSERT_TRUE(test::spinUntil([&] { return speechRequests().size() == 2; }, 10s));
    EXPECT_TRUE(test::visibleConsentDialogs().isEmpty());
}

TEST_F(AppShortcutEndToEndTest, ARefusedVendorReceivesNothing)
{
    dictateAsANewUser();
    ConsentDialog* dialog = groqQuestion();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(clickAnswer(dialog, 1));

    ASSERT_TRUE(waitForState(RecordingState::idle, 10s));
    test::spinFor(1s);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(test::storedConsentGrants().isEmpty());
    EXPECT_TRUE(test::visibleConsentDialogs().isEmpty());
    EXPECT_TRUE(focused.edit->text().isEmpty());
}

// A press made while the start-up is still under way, before the main window has appeared,
// starts the run's first dictation.
class FirstPressEndToEndTest : public ShortcutDictationFixture {};

TEST_F(FirstPressEndToEndTest, APressMadeBeforeTheMainWindowAppearsStartsTheFirstDictation)
{
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    server.reply(groqPath, 200, R"({"text": "premier appui"})");
    feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
    ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    ASSERT_TRUE(focused.show());
    // A first run: no mode yet, the start-up makes "Normal" (Groq).
    ASSERT_NO_FATAL_FAILURE(launch());
    // The display has answered every request the start-up made of it before the press.
    ASSERT_TRUE(test::await(GlobalShortcuts::shared().grabber().readPendingKeys(5s)));
    ASSERT_EQ(app->mainWindow(), nullptr);

    ASSERT_TRUE(pressToggleShortcut());
    // The window comes after the press, as on a busy launch.
    app->presentScenes();
    ASSERT_TRUE(waitForState(RecordingState::recording, 5s))
        << "the first press counts: "
        << app->dictation().errorMessage().value_or(QStringLiteral("nothing started")).toStdString();

    // The user goes back to the window they type in, speaks, and stops.
    ASSERT_TRUE(test::spinUntil([&] { return app->mainWindow() && app->mainWindow()->isActiveWindow(); }, 5s));
    focused.window.activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return focused.window.isActiveWindow(); }, 5s));
    test::spinFor(1200ms);
    ASSERT_TRUE(pressToggleShortcut());

    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("premier appui"); }, 10s))
        << focused.edit->text().toStdString();
    const auto stored = app->mainContext().fetchOrNone<Transcription>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->text, QStringLiteral("premier appui"));
    EXPECT_EQ(stored[0]->modeName, QStringLiteral("Normal"));
}

} // namespace tirn

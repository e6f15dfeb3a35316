// The running application dictating from its global toggle shortcut, pressed on the
// session's real X server with xdotool, into a focused window, from the virtual microphone;
// the first dictation to a vendor waits for the user's answer to the consent question, and the
// first press of a launch counts even before the main window has appeared.
#include "dictation_e2e/AppShortcutFixture.h"
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr const char* groqPath = shortcutGroqPath;
const QString kSpeech = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

} // namespace

class AppShortcutEndToEndTest : public AppShortcutFixture {};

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

// The real program ended by a signal (logout, shutdown, `kill`, Ctrl+C in its terminal) ends as
// the user's own quit does: words typed in a note just before, and the usage row of a language
// model's answer just before (a kill too), are in the store afterwards; a signal that comes
// during the start-up ends the run in order too; and one killed outright has lost no key it was
// typed. It runs on an X server of the test's own, typed into with xdotool.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "model/AIProvider.h"
#include "model/APIUsageRecord.h"
#include "model/Note.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/EndRequests.h"
#include "support/FakeHttpServer.h"
#include "support/OtherProgramWindows.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateSecretService.h"
#include "support/StoreWriteLock.h"
#include "support/TestEnvironment.h"
#include "support/X11ClipboardOwner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const QString startedLine = QStringLiteral("APP démarrage — terminé");

// An answer of the Anthropic messages API, with its token counts.
std::string languageModelAnswer(const QString& text, int inputTokens, int outputTokens)
{
    const QJsonObject body{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                           {"usage", QJsonObject{{"input_tokens", inputTokens}, {"output_tokens", outputTokens}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

// The program on `display`, `words` typed into a new note, then `signal` 150 ms after the last key;
// returns once the program has ended.
void typeIntoANewNoteThenSignal(AppProcess& app, const PrivateDisplay& display, const QString& words, int signal)
{
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    ASSERT_TRUE(spinUntil([] { return storedRecords<Note>().size() == 1; }, 10s)) << "the new note is saved at once";
    spinFor(300ms);
    ASSERT_TRUE(typeIntoTheNote(display, *window, words));
    spinFor(150ms);
    ASSERT_TRUE(app.sendSignal(signal));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
}

} // namespace

class SignalQuitAppTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalQuitAppTest, WordsTypedInANoteJustBeforeTheSignalAreKept)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    typeIntoANewNoteThenSignal(app, display, QStringLiteral("mots du soir"), GetParam());
    if (HasFatalFailure())
        return;
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "an orderly end, not a death by the signal";
    EXPECT_EQ(app.exitCode(), 0) << "the quit ended well within its bound";

    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->content, QStringLiteral("mots du soir"));
}

// Keys typed into a long note a moment before the signal: its search copy, left for once typing
// pauses, is made as the run ends, and the end is as orderly as for a short note.
TEST(SignalQuitLongNoteTest, KeysTypedInALongNoteJustBeforeTheSignalAreKeptAndTheEndIsOrderly)
{
    QString longText;
    for (int line = 0; longText.size() < 40000; ++line)
        longText += QStringLiteral("ligne %1 du long texte\n").arg(line);
    {
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        (*store)->mainContext().insert(std::make_shared<Note>(QStringLiteral("Longue"), longText, false));
        ASSERT_TRUE((*store)->mainContext().save().has_value());
    }
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+3")}));
    spinFor(500ms);
    // The note's row, the first of the list.
    ASSERT_TRUE(
        display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), *window, QStringLiteral("258"),
                         QStringLiteral("77"), QStringLiteral("click"), QStringLiteral("1")}));
    spinFor(500ms);
    ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral("fin")));
    spinFor(150ms);

    ASSERT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << qPrintable(app.standardError());
    EXPECT_EQ(app.exitCode(), 0);
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes.front()->content.contains(QStringLiteral("fin"))) << "the keys reached the store";
    EXPECT_EQ(notes.front()->content.size(), longText.size() + 3);
    // Its search copy was made before the process ended: nothing is left noted for later.
    QProcess sqlite;
    sqlite.start(
        QStringLiteral("sqlite3"),
        {ModelStore::legacyStorePath(), QStringLiteral("SELECT count(*) FROM ") + DeferredSearchText::tableName()});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), QByteArray("0"));
}

// Killed outright (SIGKILL, a crash, the power gone) a moment after fourteen keys: each one was
// kept as it was typed, whether or not the store's writer had taken it in.
TEST(SignalKillAppTest, TheKeysTypedJustBeforeAKillAreInTheStore)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    const QString keys = QStringLiteral("quatorzetouche");
    ASSERT_EQ(keys.size(), 14);
    typeIntoANewNoteThenSignal(app, display, keys, SIGKILL);
    if (HasFatalFailure())
        return;
    // What the next launch finds: the store, with what the journal kept of the keys the store's
    // writer had not written yet when the process died.
    const std::vector<std::shared_ptr<Note>> notes = recordsAtTheNextOpen<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->content, keys);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalQuitAppTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT), test::endRequestName);

// The usage row of a language model's answer is on disk as soon as the answer is in: a run that
// ends right after, in order or killed, keeps the cost of the call it paid for. The call is the
// transform of the text another program holds as the selection, asked with its global shortcut.
class SignalQuitUsageTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalQuitUsageTest, TheUsageRowOfAnAnswerJustBeforeTheEndIsKept)
{
    // First: the program and the test share a keyring of their own (a private session bus).
    PrivateSecretService secrets;
    ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=anthropic"), QStringLiteral("service"),
                        QString::fromLatin1(KeychainManager::service), QStringLiteral("account"),
                        keychain_key::rawValue(KeychainKey::anthropicAPIKey)},
                       "sk-ant-test");
    ThirdPartyConsentCenter::recordGrant(ConsentVendor::anthropic, SettingsSuite::group());
    SharedDefaults::setString(ai_provider::rawValue(AIProvider::claude),
                              SharedDefaultsKey::aiSelectionTransformProviderRaw);
    SharedDefaults::setString(ai_provider::defaultModel(AIProvider::claude),
                              SharedDefaultsKey::aiSelectionTransformModel);
    FakeHttpServer server;
    server.reply("/v1/messages", 200, languageModelAnswer(QStringLiteral("The quick fox."), 2000, 500));

    // Another program holds the selected text, and has a window of its own. This process's own
    // X connections (that program's, and the pager's that asks the window manager to activate
    // its window) go to the test's display.
    qputenv("DISPLAY", display.name().toLatin1());
    X11ClipboardOwner selection({{"UTF8_STRING", "teh quick fox"}}, {"UTF8_STRING"}, true, "PRIMARY");
    ASSERT_TRUE(selection.take());
    OtherProgramWindows programWindows(selection.connection());
    const xcb_window_t programWindow = programWindows.createWindow("lecteur", "LecteurExemple");
    ASSERT_TRUE(programWindow) << "the window manager takes the window in";
    OtherProgramWindows windows;

    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setEnvironmentValue(QStringLiteral("TIRN_ANTHROPIC_BASE_URL"), server.baseUrl());
    app.start();
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("APP lancement terminé"))) << qPrintable(app.standardError());
    ASSERT_TRUE(focusedMainWindow(display)) << "the main window is on screen";
    spinFor(1s); // the start-up's key grabs, made on the display thread, have reached the server
    ASSERT_TRUE(windows.activate(programWindow));
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("super+alt+t")}));
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }, 15s)) << "the selection went to the model";
    spinFor(500ms); // the answer is in, its row booked

    ASSERT_TRUE(app.sendSignal(GetParam()));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
    if (GetParam() != SIGKILL) {
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }

    const std::vector<std::shared_ptr<APIUsageRecord>> rows = storedRecords<APIUsageRecord>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()->kindRaw, APIUsageRecord::aiKind());
    EXPECT_EQ(rows.front()->inputTokens, 2000);
    EXPECT_EQ(rows.front()->outputTokens, 500);
}

INSTANTIATE_TEST_SUITE_P(Ends, SignalQuitUsageTest, ::testing::Values(SIGTERM, SIGKILL), test::endRequestName);

// A signal that comes while the start-up opens the store (another writer holds it a moment) is
// taken up once the start-up is over: the run ends in order rather than at once.
TEST(SignalQuitStartUpTest, ASignalDuringTheStartUpEndsTheRunInOrder)
{
    // The store of an earlier run, whose write lock this test holds while the program opens it.
    ASSERT_TRUE(ModelStore::makeLegacyContainer().has_value());
    StoreWriteLock lock{ModelStore::legacyStorePath()};
    ASSERT_TRUE(lock.take());
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("APP démarrage — contrôleur de mise à jour")))
        << qPrintable(app.standardError());
    spinFor(200ms);
    ASSERT_TRUE(app.sendSignal(SIGTERM));
    spinFor(300ms);
    lock.release();

    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "an orderly end, not a death by the signal";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(debugLogLinesContaining(startedLine).isEmpty()) << "the start-up went to its end";
    EXPECT_FALSE(debugLogLinesContaining(QStringLiteral("APP SIGTERM reçu")).isEmpty());
}

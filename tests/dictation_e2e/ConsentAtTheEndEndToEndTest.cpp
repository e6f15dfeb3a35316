// The real program is asked to end (a logout's SIGTERM, SIGHUP, Ctrl+C in its terminal, or
// "Quitter Tirn") while the question about the rewrite's vendor waits for the user, the speech
// vendor having answered already: nothing is pasted into the window in front, neither the text nor
// what the user had copied, and the dictation waits in the history with the text the vendor gave.
// Its "Relancer", once the user has agreed to the rewrite's vendor, rewrites that text: the audio
// is neither sent nor billed again. Dictated from the toggle shortcut on an X server of the
// test's own, from the virtual microphone, to fake vendors on loopback.
#include "RealProgramDictation.h"
#include "app/StoredRecords.h"
#include "core/KeychainManager.h"
#include "dictation/ModeChoice.h"
#include "dictation/PendingWait.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelStore.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/EndRequests.h"
#include "support/TkPasteTarget.h"
#include "support/X11ClipboardOwner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr const char* rewritePath = "/v1/messages";

std::string rewriteAnswer(const QString& text)
{
    const QJsonObject body{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                           {"usage", QJsonObject{{"input_tokens", 20}, {"output_tokens", 8}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

class ConsentAtTheEndEndToEndTest : public ::testing::TestWithParam<int>, protected test::RealProgramDictation {
protected:
    test::TkPasteTarget target{display};

    void SetUp() override
    {
        prepare();
        // Claude rewrites what Groq heard; the user has not been asked about Anthropic yet.
        secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=anthropic"), QStringLiteral("service"),
                            QString::fromLatin1(KeychainManager::service), QStringLiteral("account"),
                            keychain_key::rawValue(KeychainKey::anthropicAPIKey)},
                           "sk-ant-test");
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        auto mode = std::make_shared<TranscriptionMode>();
        mode->name = QStringLiteral("Soigné");
        mode->transcriptionProviderRaw = QStringLiteral("groq");
        mode->transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
        mode->language = QStringLiteral("en");
        mode->enableAIEnhancement = true;
        mode->aiOverrideProviderRaw = QStringLiteral("claude");
        (*store)->mainContext().insert(mode);
        ASSERT_TRUE((*store)->mainContext().save());
        ModeChoice::storeSharedModeID(mode->id, SharedDefaultsKey::activeModeID);
        server.reply(groqSpeechPath, 200, R"({"text":"go forward ten meters"})");
        server.reply(rewritePath, 200, rewriteAnswer(QStringLiteral("Go forward ten metres.")));
    }
    void TearDown() override { feeder.reset(); }

    void configureTheVendors(test::AppProcess& app) const
    {
        app.setEnvironmentValue(QStringLiteral("TIRN_ANTHROPIC_BASE_URL"), server.baseUrl());
    }

    size_t requestsTo(const char* path) const
    {
        size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == path;
        return count;
    }
};

TEST_P(ConsentAtTheEndEndToEndTest, TheAnsweredTextWaitsAndNothingIsPasted)
{
    // Another program holds what the user copied before dictating, into a Tk window.
    qputenv("DISPLAY", display.name().toLatin1());
    test::X11ClipboardOwner earlier({{"UTF8_STRING", "texte d'avant"}}, {"UTF8_STRING"}, true);
    ASSERT_TRUE(earlier.take());
    ASSERT_TRUE(target.focus()) << "wish, with its window focused";
    {
        test::AppProcess app;
        configureTheVendors(app);
        if (!dictateTheSentenceInto(app, target))
            return;
        ASSERT_TRUE(test::spinUntil([&] { return requestsTo(groqSpeechPath) == 1; }, 20s)) << "the speech went";
        // The question about Anthropic is on screen, and waits.
        test::spinFor(1500ms);
        ASSERT_TRUE(askTheEnd(app, GetParam(), true));
        ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }
    feeder.reset();
    test::spinFor(500ms);
    target.waitForText("<read what it printed>", 100ms);
    EXPECT_TRUE(target.printed().isEmpty()) << "pasted at the end: " << target.printed().toStdString();
    EXPECT_EQ(requestsTo(rewritePath), 0u) << "nothing went to the vendor the user was asked about";

    const std::vector<std::shared_ptr<Transcription>> dictations = test::storedRecords<Transcription>();
    ASSERT_EQ(dictations.size(), 1u) << "the dictation is in the history as the run ends";
    const Transcription& kept = *dictations.front();
    EXPECT_TRUE(kept.isOfflinePending()) << "waiting in the offline queue";
    const std::optional<PendingMeta> meta =
        PendingMeta::fromJson(kept.pendingRetryMetaJSON.value_or(QString()).toUtf8());
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->transcript, QStringLiteral("go forward ten meters")) << "the text the vendor gave is kept";
    const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_TRUE(wait->waitsForTheUser()) << "sent only by the user's Relancer";
    EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();

    // The user agrees to Anthropic, and relaunches the dictation: its text is rewritten, once,
    // and its audio goes nowhere.
    ThirdPartyConsentCenter::recordGrant(ConsentVendor::anthropic, SettingsSuite::group());
    test::AppProcess next;
    configureTheVendors(next);
    launch(next);
    if (HasFatalFailure())
        return;
    relaunchTheNewestDictation();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(theOneDictationIsDone(15s)) << "done";
    test::spinFor(1s);
    EXPECT_EQ(requestsTo(groqSpeechPath), 1u) << "the audio is not sent again";
    EXPECT_EQ(requestsTo(rewritePath), 1u) << "rewritten once";
    const std::vector<std::shared_ptr<Transcription>> done = test::storedRecords<Transcription>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.front()->text, QStringLiteral("Go forward ten metres."));
    EXPECT_EQ(done.front()->rawWhisperText, QStringLiteral("go forward ten meters"));
    next.stop();
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsentAtTheEndEndToEndTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, test::quitterTirn), test::endRequestName);

} // namespace tirn

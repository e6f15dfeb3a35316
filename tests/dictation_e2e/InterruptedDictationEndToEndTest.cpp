// The real program killed in the middle of a dictation (kill -9: a crash, a power cut) loses
// nothing the user said: killed while the vendor answers, the next launch keeps the recording in
// the offline queue, where it waits for "Relancer"; killed while the paste waits for the
// user's keys, the dictation is already in the history. Dictated from the toggle shortcut on
// an X server of the test's own, from the virtual microphone, to a fake vendor on loopback.
#include "app/AppProcess.h"
#include "app/GroqUser.h"
#include "app/StoredRecords.h"
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "dictation/PendingWait.h"
#include "dictation_audio/MicFeeder.h"
#include "model/Transcription.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateSecretService.h"

#include <QDir>

#include <atomic>
#include <csignal>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr const char* kGroqSpeechPath = "/openai/v1/audio/transcriptions";
const QString kGoForward = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

QStringList recordingsLeft()
{
    return QDir(AppPaths::tempDir()).entryList({QStringLiteral("tirn-mac-*.m4a")}, QDir::Files);
}

} // namespace

// Where the kill comes: while the vendor has not answered yet, or while the paste waits for a
// key the user still holds.
enum class KilledDuring { vendorAnswer, pasteWait };

class InterruptedDictationEndToEndTest : public ::testing::TestWithParam<KilledDuring> {
protected:
    // First: the program and the test share a keyring of their own (a private session bus).
    test::PrivateSecretService secrets;
    test::PrivateDisplay display;
    test::FakeHttpServer server;
    std::atomic<bool> answerHeld{true};
    std::atomic<bool> answered{false};
    std::unique_ptr<test::MicFeeder> feeder;

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
        test::becomeGroqUser(secrets);
    }

    void TearDown() override
    {
        answerHeld = false;
        feeder.reset();
    }

    void configure(test::AppProcess& app) const
    {
        app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
        app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setEnvironmentValue(QStringLiteral("TIRN_GROQ_BASE_URL"), server.baseUrl());
    }

    bool pressShortcut() const
    {
        return display.xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}).has_value();
    }
};

TEST_P(InterruptedDictationEndToEndTest, TheDictationOutlivesTheKill)
{
    const KilledDuring when = GetParam();
    // The vendor answers only when told to (killed while it waits), or after a moment.
    server.on(kGroqSpeechPath, [this, when](const httplib::Request&, httplib::Response& res) {
        const auto limit = std::chrono::steady_clock::now() + (when == KilledDuring::vendorAnswer ? 30s : 300ms);
        while (answerHeld && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
        res.set_content(R"({"text":"go forward ten meters"})", "application/json");
        answered = true;
    });

    {
        test::AppProcess app;
        configure(app);
        app.start();
        ASSERT_TRUE(app.waitForLogLine(QStringLiteral("MAC lancement terminé"))) << qPrintable(app.standardError());
        test::spinFor(1s); // the start-up's key grabs, made on the display thread, have reached the server

        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::file(kGoForward));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
        ASSERT_TRUE(pressShortcut());
        ASSERT_TRUE(test::spinUntil([] { return !recordingsLeft().isEmpty(); }, 10s)) << "recording";
        test::spinFor(2s);
        ASSERT_TRUE(pressShortcut());
        if (when == KilledDuring::pasteWait) {
            // The user still holds a key: the paste waits for it.
            ASSERT_TRUE(display.xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}));
        }
        ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }, 15s)) << "sent to the vendor";
        if (when == KilledDuring::pasteWait) {
            // Killed within the paste's wait (1.5 s at most), as soon as the dictation is on disk.
            ASSERT_TRUE(test::spinUntil([&] { return answered.load(); }, 10s));
            test::spinUntil([] { return !test::storedRecords<Transcription>().empty(); }, 1200ms);
        } else {
            test::spinFor(300ms);
        }
        ASSERT_TRUE(app.sendSignal(SIGKILL));
        ASSERT_TRUE(app.waitForExit(10s));
        if (when == KilledDuring::pasteWait)
            display.xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    }
    feeder.reset();
    answerHeld = false;
    // Start-up tells the files of earlier runs by their time, to the second.
    test::spinFor(1100ms);

    test::AppProcess next;
    configure(next);
    next.start();
    ASSERT_TRUE(next.waitForLogLine(QStringLiteral("MAC lancement terminé"))) << qPrintable(next.standardError());
    std::vector<std::shared_ptr<Transcription>> dictations;
    const bool found = test::spinUntil(
        [&] {
            dictations = test::storedRecords<Transcription>();
            return !dictations.empty();
        },
        15s);
    // Both start-up passes over the temporary folder are over.
    EXPECT_TRUE(test::spinUntil(
        [] { return test::debugLogLinesContaining(QStringLiteral("MAC fichiers privés — ")).size() >= 2; }, 10s));
    test::spinFor(500ms);
    dictations = test::storedRecords<Transcription>();
    next.stop();
    ASSERT_TRUE(found) << "the dictation is in the history";
    ASSERT_EQ(dictations.size(), 1u) << "once";
    const Transcription& kept = *dictations.front();
    if (when == KilledDuring::pasteWait) {
        EXPECT_EQ(kept.text, QStringLiteral("go forward ten meters"));
        EXPECT_FALSE(kept.isOfflinePending());
    } else {
        EXPECT_TRUE(kept.isOfflinePending()) << "waiting in the offline queue";
        const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
        ASSERT_TRUE(wait.has_value());
        EXPECT_EQ(wait->kind(), PendingWait::Kind::interrupted);
        EXPECT_TRUE(wait->waitsForTheUser()) << "sent only by the user's Relancer";
        EXPECT_EQ(server.requestCount(), 1u) << "nothing was sent again on its own";
    }
    EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kills, InterruptedDictationEndToEndTest,
                         ::testing::Values(KilledDuring::vendorAnswer, KilledDuring::pasteWait),
                         [](const ::testing::TestParamInfo<KilledDuring>& info) {
                             return std::string(info.param == KilledDuring::vendorAnswer ? "WhileTheVendorAnswers"
                                                                                         : "WhileThePasteWaits");
                         });

} // namespace tirn

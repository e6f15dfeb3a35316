// The real program on a machine whose way out comes and goes, without NetworkManager: started
// in a network namespace without a default route, a dictation to a cloud vendor waits for the
// network without being sent; once the route is added it leaves on its own, without a
// relaunch; once the route is removed again, the next dictation waits as offline. Dictated
// from the toggle shortcut on an X server of the test's own, from the virtual microphone, to a
// fake vendor on the namespace's loopback.
#include "app/AppProcess.h"
#include "app/GroqUser.h"
#include "app/StoredRecords.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "dictation/PendingWait.h"
#include "dictation_audio/MicFeeder.h"
#include "model/Transcription.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/NetworkNamespace.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateSecretService.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr const char* kVendorPath = "/openai/v1/audio/transcriptions";
const QString kSpokenFile = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

size_t countWaiting(const std::vector<std::shared_ptr<Transcription>>& dictations, PendingWait::Kind kind)
{
    return size_t(std::count_if(dictations.begin(), dictations.end(), [kind](const auto& t) {
        const std::optional<PendingWait> wait = PendingWait::ofJson(t->pendingRetryMetaJSON);
        return t->isOfflinePending() && wait && wait->kind() == kind;
    }));
}

} // namespace

class OfflineNetworkEndToEndTest : public ::testing::Test {
protected:
    test::NetworkNamespace network;
    test::PrivateSecretService secrets;
    test::PrivateDisplay display;
    std::unique_ptr<test::FakeHttpServer> vendor;
    std::unique_ptr<test::MicFeeder> feeder;

    void SetUp() override
    {
        if (!network.isReady())
            GTEST_SKIP() << qPrintable(network.problem());
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
        // The vendor listens on the namespace's own loopback, the one the program reaches.
        ASSERT_TRUE(network.runInside([this] { vendor = std::make_unique<test::FakeHttpServer>(); }));
        vendor->reply(kVendorPath, 200, R"({"text":"go forward ten meters"})");
        test::becomeGroqUser(secrets);
    }

    void TearDown() override { feeder.reset(); }

    // Two seconds of speech from the toggle shortcut, pressed twice.
    void dictate()
    {
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::file(kSpokenFile));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
        test::spinFor(2s);
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
    }
};

TEST_F(OfflineNetworkEndToEndTest, AKeptDictationLeavesWhenTheRouteComesBackAndANewOneWaitsOnceItGoes)
{
    test::AppProcess app;
    app.runThrough(network.launcher());
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setEnvironmentValue(QStringLiteral("TIRN_GROQ_BASE_URL"), vendor->baseUrl());
    app.start();
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("APP lancement terminé"))) << qPrintable(app.standardError());
    test::spinFor(2500ms); // the key grabs are in place, and the machine has been offline for 2 s

    ASSERT_NO_FATAL_FAILURE(dictate());
    std::vector<std::shared_ptr<Transcription>> dictations;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            dictations = test::storedRecords<Transcription>();
            return countWaiting(dictations, PendingWait::Kind::network) == 1;
        },
        20s))
        << "kept, waiting for the network";
    EXPECT_EQ(vendor->requestCount(), 0u) << "nothing leaves without a way out";

    ASSERT_TRUE(network.addDefaultRoute());
    const bool sent = test::spinUntil(
        [&] {
            dictations = test::storedRecords<Transcription>();
            return dictations.size() == 1 && !dictations.front()->isOfflinePending();
        },
        30s);
    ASSERT_TRUE(sent) << "the dictation left once the route came back, without a relaunch";
    EXPECT_EQ(vendor->requestCount(), 1u);
    EXPECT_EQ(dictations.front()->text, QStringLiteral("go forward ten meters"));

    ASSERT_TRUE(network.removeDefaultRoute());
    test::spinFor(3s); // lost for more than 2 s: offline
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(test::spinUntil(
        [&] {
            dictations = test::storedRecords<Transcription>();
            return countWaiting(dictations, PendingWait::Kind::network) == 1;
        },
        20s))
        << "the dictation made after the route went waits as offline";
    EXPECT_EQ(dictations.size(), 2u);
    EXPECT_EQ(vendor->requestCount(), 1u) << "and was not sent";
    EXPECT_FALSE(test::debugLogLinesContaining(QStringLiteral("hors-ligne CONFIRMÉ")).isEmpty());
    app.stop();
}

} // namespace tirn

// A shortcut dictation recorded from the virtual microphone that ends without text says why
// in a desktop notification (a fake notification service on a private session bus), as the
// overlay vanishes.
#include "base/SettingsSuite.h"
#include "dictation/DictationTestFixture.h"
#include "dictation_audio/MicFeeder.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "support/FakeNotificationService.h"

using namespace std::chrono_literals;

namespace tirn {

// A dictation that fails in the controller becomes a notice through the real
// FreedesktopNotifications, whose client belongs to the fake service, so the test reads in
// `service.received` what a desktop would have been sent. Both failures run on one controller and
// one notifier, in order, because the second notice is checked against the first one's id.
class ShortcutFailureNoticeTest : public test::DictationTestFixture {
protected:
    void SetUp() override
    {
        DictationTestFixture::SetUp();
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
        ASSERT_TRUE(service.isReady());
        ASSERT_TRUE(service.startService());
        notices = std::make_unique<FreedesktopNotifications>(
            FreedesktopNotifications::Sender{QStringLiteral("Tirn"), QStringLiteral("tirn"), QImage()},
            service.client());
        controller->setNotifications(notices.get());
        // Stands in for the offline queue: it accepts each recording and stores nothing, and the
        // second expected message does say the dictation is kept.
        controller->setOfflineEnqueue(
            [](const QUrl&, const TranscriptionMode&, const QString&, bool, double, const Failure&) { return true; });
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override
    {
        feeder.reset();
        // The controller holds a bare pointer to `notices`, which is destroyed before the base
        // fixture's members, so it is detached first.
        controller->setNotifications(nullptr);
        DictationTestFixture::TearDown();
    }

    // Declared before `notices`, so destroyed after it: the notifier was built on this service's
    // client.
    test::FakeNotificationService service;
    std::unique_ptr<FreedesktopNotifications> notices;
    std::unique_ptr<test::MicFeeder> feeder;
};

TEST_F(ShortcutFailureNoticeTest, ATooShortOrUntranscribedDictationIsToldOnTheDesktop)
{
    addMode(QStringLiteral("Normal"));
    const QString told[] = {
        QStringLiteral("Dictée trop courte — rien n'a été entendu."),
        QStringLiteral("Transcription impossible — Service error (500): panne. Dictée gardée, elle réessaiera "
                       "automatiquement (ou relance-la depuis cet ordinateur)."),
    };
    dictateFromShortcut(400ms);
    ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == 1; }));
    EXPECT_EQ(service.received[0].body, told[0]);

    // Set only now, for the 1200 ms dictation; its "panne" must come back inside `told[1]`.
    server.reply(groqPath, 500, R"({"error":{"message":"panne"}})");
    dictateFromShortcut(1200ms);
    EXPECT_EQ(controller->errorMessage(), told[1]);
    ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == 2; }));
    EXPECT_EQ(service.received[1].body, told[1]);
    // Carrying the first notice's id makes the desktop swap the text in place instead of stacking
    // two notices.
    EXPECT_EQ(service.received[1].replacesID, service.received[0].id);
    for (const test::ReceivedNotification& n : service.received) {
        EXPECT_EQ(n.summary, QStringLiteral("Rien n'a été collé"));
        EXPECT_EQ(n.appName, QStringLiteral("Tirn"));
    }
    EXPECT_FALSE(overlay.visible);
    EXPECT_EQ(overlay.shown, 2);
    EXPECT_EQ(controller->state(), RecordingState::idle);
}

} // namespace tirn

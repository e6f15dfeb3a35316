#pragma once

#include "dictation/DictationTestFixture.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "support/FakeNotificationService.h"

#include <memory>

namespace tirn::test {

// A pasting dictation controller that tells its failures through a desktop notification service
// of the test's own, on a private session bus.
class NotifyingDictationFixture : public PastingDictationFixture {
protected:
    void SetUp() override
    {
        PastingDictationFixture::SetUp();
        ASSERT_TRUE(service.isReady());
        ASSERT_TRUE(service.startService());
        notifications = std::make_unique<FreedesktopNotifications>(
            FreedesktopNotifications::Sender{QStringLiteral("Tirn"), QStringLiteral("tirn"), QImage()},
            service.client());
        controller->setNotifications(notifications.get());
    }
    void TearDown() override
    {
        controller->setNotifications(nullptr);
        PastingDictationFixture::TearDown();
    }

    FakeNotificationService service;
    std::unique_ptr<FreedesktopNotifications> notifications;
};

} // namespace tirn::test

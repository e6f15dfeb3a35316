// Notifications as the desktop's notification service receives them: a fake service on a
// private session bus.
#include "platform/linux/FreedesktopNotifications.h"

#include "base/DebugLog.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"

#include <QDBusArgument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The icon is 4 by 2 so that swapped width and height would show, and its one colour has four
// different channel values so that a wrong byte order would show too.
FreedesktopNotifications::Sender tirnSender()
{
    QImage icon(4, 2, QImage::Format_RGBA8888);
    icon.fill(QColor(10, 20, 30, 255));
    return {QStringLiteral("Tirn"), QStringLiteral("tirn"), icon};
}

// The fields stand in the order in which the image-data structure carries them, which sentPixels()
// relies on to read them by position.
struct SentPixels {
    int width = 0;
    int height = 0;
    int stride = 0;
    bool alpha = false;
    int bits = 0;
    int channels = 0;
    QByteArray data;
};

// The hint arrives as a QDBusArgument still to be unpacked. It is held as const because
// QDBusArgument's const beginStructure() reads, while the non-const one starts writing. The fields
// must be extracted in the order sent, between the two structure calls.
SentPixels sentPixels(const QVariant& hint)
{
    SentPixels p;
    const QDBusArgument arg = hint.value<QDBusArgument>();
    arg.beginStructure();
    arg >> p.width >> p.height >> p.stride >> p.alpha >> p.bits >> p.channels >> p.data;
    arg.endStructure();
    return p;
}

} // namespace

// The first notification replaces nothing, so it carries 0; the second carries the id the service
// gave the first, so that the desktop shows one bubble instead of two.
TEST(FreedesktopNotifications, EachNotificationReplacesTheLastUnderTheApplicationsNameAndIcon)
{
    test::FakeNotificationService service;
    ASSERT_TRUE(service.isReady());
    ASSERT_TRUE(service.startService());
    FreedesktopNotifications notifications(tirnSender(), service.client());

    notifications.notify(QStringLiteral("Rien n'a été collé"),
                         QStringLiteral("Dictée trop courte — rien n'a été entendu."));
    // The service records a notification before its reply reaches the client, so the wait is also
    // for shownID(). Without that the second notify() could run while the first is still on its
    // way, which is another test's subject.
    ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == 1 && notifications.shownID() != 0; }));
    notifications.notify(QStringLiteral("Rien n'a été collé"), QStringLiteral("Hors-ligne"));
    ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == 2; }));

    const test::ReceivedNotification first = service.received[0];
    EXPECT_EQ(first.appName, QStringLiteral("Tirn"));
    EXPECT_EQ(first.appIcon, QStringLiteral("tirn"));
    EXPECT_EQ(first.replacesID, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Rien n'a été collé"));
    EXPECT_EQ(first.body, QStringLiteral("Dictée trop courte — rien n'a été entendu."));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tirn"));
    const SentPixels pixels = sentPixels(first.hints.value(QStringLiteral("image-data")));
    EXPECT_EQ(pixels.width, 4);
    EXPECT_EQ(pixels.height, 2);
    // Four pixels of four bytes make 16 bytes a row.
    EXPECT_EQ(pixels.stride, 16);
    EXPECT_TRUE(pixels.alpha);
    EXPECT_EQ(pixels.bits, 8);
    EXPECT_EQ(pixels.channels, 4);
    // The colour 10, 20, 30, 255 in hexadecimal, in the order red, green, blue, alpha.
    EXPECT_EQ(pixels.data.left(4), QByteArray("\x0a\x14\x1e\xff", 4));
    EXPECT_EQ(service.received[1].replacesID, first.id);
    EXPECT_EQ(service.received[1].body, QStringLiteral("Hors-ligne"));
}

// The signs of markup are escaped when the service announces body-markup, and left alone when it
// does not, where the escapes themselves would be read by the user.
TEST(FreedesktopNotifications, TheBodyShowsAsWrittenWhetherTheServiceReadsMarkupOrNot)
{
    const QString text = QStringLiteral("Erreur <b>401</b> & \"clé\" refusée");
    struct Case {
        const char* label;
        QStringList capabilities;
        QString expected;
    };
    const Case cases[] = {
        {"plain bodies", {QStringLiteral("body")}, text},
        {"markup bodies",
         {QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("Erreur &lt;b&gt;401&lt;/b&gt; &amp; &quot;clé&quot; refusée")},
    };
    for (const Case& c : cases) {
        // A new service and a new sender for each row, so that capabilities learned in one row
        // cannot carry over to the next.
        test::FakeNotificationService service;
        ASSERT_TRUE(service.startService(c.capabilities));
        FreedesktopNotifications notifications(tirnSender(), service.client());
        notifications.notify(QStringLiteral("Rien n'a été collé"), text);
        ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == 1; })) << c.label;
        EXPECT_EQ(service.received[0].body, c.expected) << c.label;
        EXPECT_EQ(service.received[0].summary, QStringLiteral("Rien n'a été collé")) << c.label;
    }
}

// Here "un" leaves at once, "deux" waits for its reply and "trois" takes the place of "deux", so
// two notifications arrive out of three.
TEST(FreedesktopNotifications, WhileOneIsOnItsWayOnlyTheNewestFollows)
{
    test::FakeNotificationService service;
    ASSERT_TRUE(service.startService());
    FreedesktopNotifications notifications(tirnSender(), service.client());
    notifications.notify(QStringLiteral("Titre"), QStringLiteral("un"));
    notifications.notify(QStringLiteral("Titre"), QStringLiteral("deux"));
    notifications.notify(QStringLiteral("Titre"), QStringLiteral("trois"));
    ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == 2; }));
    // The wait above ends as soon as two have arrived; this further time lets a late third one
    // show itself before the count is checked.
    test::spinFor(200ms);
    ASSERT_EQ(service.received.size(), 2);
    EXPECT_EQ(service.received[0].body, QStringLiteral("un"));
    EXPECT_EQ(service.received[1].body, QStringLiteral("trois"));
    // The waiting notification takes its id to replace when it is sent, after the reply, since no
    // id was known when notify() was called.
    EXPECT_EQ(service.received[1].replacesID, service.received[0].id);
}

// The service's bus is there but startService() is held back until the end, so the three
// notifications have no receiver.
TEST(FreedesktopNotifications, WithoutAServiceNothingBreaksAndOneLineIsLogged)
{
    test::FakeNotificationService service;
    ASSERT_TRUE(service.isReady());
    FreedesktopNotifications notifications(tirnSender(), service.client());
    for (int i = 0; i < 3; ++i) {
        notifications.notify(QStringLiteral("Titre"), QStringLiteral("perdu"));
        // Gives each attempt time to fail before the next, so that three separate failures are
        // tried and not one failure with the newest waiting behind it.
        test::spinFor(100ms);
    }
    // Log lines may still be on their way to the file, so they are written out before it is read.
    debuglog_testing::flush();
    EXPECT_EQ(readDebugLog().count(QStringLiteral("service de notifications indisponible")), 1);

    // A service that comes later gets the next one.
    ASSERT_TRUE(service.startService());
    // The same sender goes on working after its failures. It has no id to replace, as none of the
    // lost notifications was given one.
    notifications.notify(QStringLiteral("Titre"), QStringLiteral("reçu"));
    ASSERT_TRUE(test::spinUntil([&] { return service.received.size() == 1; }));
    EXPECT_EQ(service.received[0].body, QStringLiteral("reçu"));
    EXPECT_EQ(service.received[0].replacesID, 0u);
}

} // namespace tirn

// Finished dictations pushed by a paired phone over loopback TCP, delivered into a focused
// window of this process or onto the clipboard.
#include "PhoneDesktopFixture.h"
#include "support/TerminalWindow.h"
#include "ui/phonelink/PhoneLinkView.h"

#include <QLabel>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

using PushX11Test = PhoneDesktopFixture;

TEST_F(PushX11Test, WithoutAutomaticPastingTheTextWaitsOnTheClipboard)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    r.setAutoPaste(false);
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("Rendez-vous à midi"))), QStringLiteral("ok"));
    EXPECT_EQ(clipboardText(), QByteArray("Rendez-vous à midi"));
    // The window has the focus and could have taken a paste, so an empty field shows that no text
    // was sent to it.
    EXPECT_EQ(edit->text(), QString());
    ASSERT_TRUE(r.lastReceived());
    EXPECT_FALSE(r.lastReceived()->pasted);
    EXPECT_EQ(r.lastReceived()->deviceName, QStringLiteral("Téléphone de Léa"));
    // The count is in characters, not bytes: "Rendez-vous à midi" has 18 characters but 19 bytes
    // in UTF-8, because of the à.
    EXPECT_TRUE(systemLines.contains(
        QStringLiteral("TirnHelper: dictée reçue de Téléphone de Léa (18 caractères, presse-papier)")));
}

TEST_F(PushX11Test, WithAutomaticPastingTheTextLandsAndTheClipboardComesBack)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    r.setAutoPaste(true);
    // Copied before the push, because this is the content that has to come back after the paste.
    copyByOtherProgram("copié avant");
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("Bonjour à tous"))), QStringLiteral("ok"));
    // The ok reply alone does not prove the paste, so the field itself is watched for up to 5 s.
    ASSERT_TRUE(spinUntil([&] { return edit->text() == QStringLiteral("Bonjour à tous"); }, 5s))
        << edit->text().toStdString();
    // Leaves time for the earlier copy to be put back; read sooner, the clipboard could still hold
    // the pushed text.
    spinFor(1100ms);
    EXPECT_EQ(clipboardText(), QByteArray("copié avant"));
    ASSERT_TRUE(r.lastReceived());
    EXPECT_TRUE(r.lastReceived()->pasted);
    EXPECT_TRUE(
        systemLines.contains(QStringLiteral("TirnHelper: dictée reçue de Téléphone de Léa (14 caractères, collée)")));
}

// A terminal unknown to us gets Ctrl+V and hands its program a ^V: it never reads the text. The
// phone link says what the dictation road says of it: not pasted, waiting on the clipboard,
// where nothing copied before comes back over it.
TEST_F(PushX11Test, APasteTheWindowInFrontNeverReadsIsSaidLeftOnTheClipboard)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    r.setAutoPaste(true);
    TerminalWindow unknown(QStringLiteral("Nimbus"));
    ASSERT_TRUE(unknown.show()) << "Debian's xterm is installed";
    copyByOtherProgram("copié avant");
    int receipts = 0;
    // Connected before the push, so that an early announcement followed by a corrected one would
    // count as two.
    QObject::connect(&r, &PhoneLinkReceiver::lastReceivedChanged, [&] { ++receipts; });
    PhoneLinkView screen(r); // never shown: the terminal keeps the keyboard
    // Takes the focus away from the fixture's window, which would otherwise get the keystroke and
    // read the text.
    ASSERT_TRUE(unknown.activate());

    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("make install"))), QStringLiteral("ok"));
    // The outcome is known only after the insertion has waited for someone to read the clipboard,
    // so the limit is that wait plus a margin of 5 s.
    ASSERT_TRUE(spinUntil([&] { return r.lastReceived().has_value(); }, TextInsertion::readWait + 5s));
    EXPECT_FALSE(r.lastReceived()->pasted);
    EXPECT_EQ(receipts, 1) << "told once, when known";
    // Ctrl+V reaches a terminal program as one control byte: V is the 22nd letter, and 22 is 0x16.
    // The exact match also shows that the shortcut came once and that the text was not typed out.
    EXPECT_EQ(unknown.typed(), QByteArray("\x16"));
    EXPECT_EQ(edit->text(), QString()) << "the keystroke went to the terminal";
    EXPECT_TRUE(systemLines.contains(
        QStringLiteral("TirnHelper: dictée reçue de Téléphone de Léa (12 caractères, presse-papier)")));
    EXPECT_FALSE(
        systemLines.contains(QStringLiteral("TirnHelper: dictée reçue de Téléphone de Léa (12 caractères, collée)")));
    // A restore of the earlier copy would fall due within this delay. Checking the clipboard only
    // afterwards shows that none took place.
    spinFor(TextInsertion::restoreDelay);
    EXPECT_EQ(clipboardText(), QByteArray("make install"));
    auto* last = screen.findChild<QWidget*>(QStringLiteral("last"));
    ASSERT_TRUE(last);
    // Searched for inside the "last" widget, so a label named "text" elsewhere in the view cannot
    // be picked up instead.
    auto* line = last->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("(presse-papier)"))) << line->text().toStdString();
}

TEST_F(PushX11Test, AnEmptyTextIsRefusedEvenWhenStaleAndTouchesNothing)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    r.setAutoPaste(true);
    copyByOtherProgram("intact");
    // Both empty and 600 s old. The answer badPayload shows that the empty text is judged before
    // the age; the third request, equally old but with a text, gets stale and so proves that 600 s
    // is past the limit.
    QJsonObject stale = pushRequest(QString(), QJsonObject{{"sentAt", qint64(Clock::nowSince1970()) - 600}});
    EXPECT_EQ(replyOf(stale), QStringLiteral("badPayload"));
    EXPECT_EQ(replyOf(pushRequest(QString())), QStringLiteral("badPayload"));
    EXPECT_EQ(
        replyOf(pushRequest(QStringLiteral("vieux"), QJsonObject{{"sentAt", qint64(Clock::nowSince1970()) - 600}})),
        QStringLiteral("stale"));
    // Gives a wrongly started delivery time to show up before the checks that nothing changed.
    spinFor(200ms);
    EXPECT_EQ(clipboardText(), QByteArray("intact"));
    EXPECT_EQ(edit->text(), QString());
    EXPECT_FALSE(r.lastReceived());
}

TEST_F(PushX11Test, RefusalsOfUnknownPhones)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    r.setAutoPaste(false);
    const QString stranger = newDeviceID();
    // Sealed with the first phone's real secret under an id that is not in the list, so it is the
    // unknown id that gets it refused. Sent without replyOf because the whole reply is compared,
    // paired flag included.
    const Exchange unknown =
        send(r.listeningPort(),
             sealedRequest(QStringLiteral("push"), stranger, secret,
                           QJsonObject{{"text", "x"}, {"sentAt", qint64(Clock::nowSince1970())}, {"deviceName", "x"}}));
    ASSERT_TRUE(unknown.reply);
    EXPECT_EQ(*unknown.reply, (QJsonObject{{"type", "error"}, {"paired", false}, {"reason", "unpaired"}}));
    // Listed, but its secret is gone from the keyring.
    keychain->deleteAccount(PhoneLinkReceiver::secretAccount(otherPhone));
    // Gets the same reason as a stranger: a phone needs both its list entry and its secret to
    // count as paired.
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("x"), {}, otherPhone)), QStringLiteral("unpaired"));
    EXPECT_FALSE(r.lastReceived());
}

TEST_F(PushX11Test, ANewDeviceTypeIsSavedAndTheStoredOneSavesNothing)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    r.setAutoPaste(false);
    // The type is added to the finished request, so it travels beside the sealed record and not
    // inside it.
    const auto typedPush = [&](const char* type) {
        QJsonObject request = pushRequest(QStringLiteral("texte"));
        request.insert("deviceType", type);
        return request;
    };
    int changes = 0;
    QObject::connect(&r, &PhoneLinkReceiver::pairedPhonesChanged, [&] { ++changes; });
    EXPECT_EQ(replyOf(typedPush("ipad")), QStringLiteral("ok"));
    EXPECT_EQ(changes, 1);
    // Entry 0 is the first phone, stored as "iphone" by makeOnDesktop, so "ipad" is a real change.
    // Its stored name stays "Téléphone" although the push calls itself "Téléphone de Léa".
    EXPECT_EQ(storedPhones().at(0).deviceType, QStringLiteral("ipad"));
    EXPECT_EQ(mirroredPhones().at(0).deviceType, QStringLiteral("ipad"));
    EXPECT_EQ(storedPhones().at(0).name, QStringLiteral("Téléphone"));

    // Taken away behind the receiver's back: only a save would bring it back.
    SettingsSuite::standard().remove(QStringLiteral("tirn.mac.helper.phones"));
    // Still accepted with the stored list gone, so the receiver does not depend on reading it
    // again for each push. Neither the same type nor a missing one counts as a change.
    EXPECT_EQ(replyOf(typedPush("ipad")), QStringLiteral("ok"));
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("sans type"))), QStringLiteral("ok"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(storedPhones().isEmpty());
}

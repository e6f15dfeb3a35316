/*
 * Sets up both ends of a phone-to-desktop exchange in one process. SetUp shows the window that
 * takes the keystrokes and draws the first phone's identity; makeOnDesktop then stores two paired
 * phones, builds the receiver, binds it to the desktop and starts listening. Tests build a sealed
 * request with pushRequest or liveRequest and pass it to replyOf, which sends it and reduces the
 * answer to one word. The clipboard helpers go through xclip, a separate process, so they see what
 * another program would get.
 */
#pragma once

// A receiver on real loopback TCP whose text goes to a focused window of this process through
// the real XTest keystrokes and the real clipboard, as on the user's desktop.
#include "dictation/TextInsertion.h"
#include "phonelink/ReceiverFixture.h"
#include "platform/SyntheticKeyEvents.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11KeyboardInjector.h"
#include "support/FocusedTextWindow.h"
#include "support/RunProgram.h"
#include "ui/phonelink/HelperDesktopBinding.h"

#include <QProcess>
#include <QTimer>

namespace tirn::test {

inline QByteArray clipboardText()
{
    return runProgram(QStringLiteral("xclip"),
                      {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// Another program copies: xclip keeps the clipboard until someone else takes it.
inline void copyByOtherProgram(const QByteArray& text)
{
    runProgram(QStringLiteral("xclip"),
               {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, text);
    // xclip takes the clipboard over in its own time. Without this wait a test could go on while
    // the former content is still there.
    spinUntil([&] { return clipboardText() == text; }, std::chrono::seconds(5));
}

class PhoneDesktopFixture : public ReceiverFixture {
protected:
    void SetUp() override
    {
        ReceiverFixture::SetUp();
        SyntheticKeyEvents::resetForTesting();
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs with a null edit.
        ASSERT_TRUE(focused.show());
        edit = focused.edit;
        phone = newDeviceID();
        secret = randomBytes(32);
    }

    // A listening receiver with two phones paired behind its back (list and keyring).
    PhoneLinkReceiver& makeOnDesktop(PhoneLinkReceiver::Options options = {})
    {
        otherPhone = newDeviceID();
        otherSecret = randomBytes(32);
        EXPECT_TRUE(keychain->saveDataForAccount(secret, PhoneLinkReceiver::secretAccount(phone)));
        EXPECT_TRUE(keychain->saveDataForAccount(otherSecret, PhoneLinkReceiver::secretAccount(otherPhone)));
        // The stored name differs from the "Téléphone de Léa" that requests carry, so a test can
        // tell which one was used. Only the first phone has a device type.
        const QList<HelperPairedPhone> phones{
            HelperPairedPhone{phone, QStringLiteral("Téléphone"), Clock::now(), QStringLiteral("iphone")},
            HelperPairedPhone{otherPhone, QStringLiteral("Tablette"), Clock::now(), std::nullopt}};
        SettingsSuite::standard().setData(QStringLiteral("tirn.mac.helper.phones"),
                                          HelperPairedPhone::encodeList(phones));
        PhoneLinkReceiver& r = make(options);
        // Bound before the listener starts, so no request can arrive while there is nowhere to
        // deliver it.
        r.setDesktop(HelperDesktopBinding::make(insertion, clipboard, frontmost));
        r.startListener();
        return r;
    }

    // An empty device means the first phone; any other id is sealed with otherSecret, so only
    // otherPhone fits there. Entries of extra are inserted last and replace defaults of the same
    // name: a sentAt of now minus 600 makes the record ten minutes old.
    QJsonObject pushRequest(const QString& text, const QJsonObject& extra = {}, const QString& device = {})
    {
        QJsonObject record{
            {"text", text}, {"sentAt", qint64(Clock::nowSince1970())}, {"deviceName", "Téléphone de Léa"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.insert(it.key(), it.value());
        const QString id = device.isEmpty() ? phone : device;
        return sealedRequest(QStringLiteral("push"), id, device.isEmpty() ? secret : otherSecret, record);
    }

    // The defaults describe an edit that changes nothing. A caller that gives insert must give
    // insertCount too, since nothing here derives it from the text.
    QJsonObject liveRequest(const QString& liveID, qint64 seq, const QJsonObject& extra = {},
                            const QString& device = {})
    {
        QJsonObject record{{"liveID", liveID}, {"seq", seq},       {"deleteCount", 0},
                           {"insert", ""},     {"insertCount", 0}, {"sentAt", qint64(Clock::nowSince1970())}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.insert(it.key(), it.value());
        const QString id = device.isEmpty() ? phone : device;
        return sealedRequest(QStringLiteral("pushLive"), id, device.isEmpty() ? secret : otherSecret, record);
    }

    QString replyOf(const QJsonObject& request)
    {
        const Exchange e = send(receiver->listeningPort(), request);
        if (!e.reply)
            return QStringLiteral("<none>");
        const QJsonObject reply = *e.reply;
        return reply.value("type").toString() == QLatin1String("error") ? reply.value("reason").toString()
                                                                        : reply.value("type").toString();
    }

    FocusedTextWindow focused;
    QLineEdit* edit = nullptr;
    QtClipboard clipboard;
    X11KeyboardInjector keyboard;
    X11FrontmostApplication frontmost;
    // Built from clipboard and keyboard, so it must stay declared after them: members are
    // constructed in declaration order.
    TextInsertion insertion{clipboard, keyboard};
    QString phone;
    QByteArray secret;
    QString otherPhone;
    QByteArray otherSecret;
};

} // namespace tirn::test

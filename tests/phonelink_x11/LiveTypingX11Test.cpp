// A phone typing its dictation live into a focused window of this process, over loopback TCP,
// with the real XTest keystrokes and the real XInput 2 monitors.
#include "PhoneDesktopFixture.h"
#include "platform/linux/X11InputMonitor.h"
#include "support/OtherProgramWindows.h"
#include "support/Xdotool.h"

#include <QCoreApplication>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

class LiveTypingX11Test : public PhoneDesktopFixture {
protected:
    PhoneLinkReceiver& makeLive()
    {
        PhoneLinkReceiver::Options options;
        options.makeInputMonitor = [] { return std::make_unique<X11InputMonitor>(); };
        PhoneLinkReceiver& r = makeOnDesktop(options);
        r.setAutoPaste(true);
        return r;
    }

    QString typeEdit(const QString& liveID, qint64 seq, const QString& insert, qint64 insertCount,
                     qint64 deleteCount = 0)
    {
        return replyOf(liveRequest(
            liveID, seq, QJsonObject{{"insert", insert}, {"insertCount", insertCount}, {"deleteCount", deleteCount}}));
    }

    QString begin(const QString& liveID, const QString& device = {})
    {
        return replyOf(liveRequest(liveID, 0, QJsonObject{{"begin", true}}, device));
    }

    bool shows(const QString& text)
    {
        return spinUntil([&] { return edit->text() == text; }, 5s);
    }
};

TEST_F(LiveTypingX11Test, EditsAreTypedInOrderAndTheFinalTextReplacesThem)
{
    PhoneLinkReceiver& r = makeLive();
    ASSERT_EQ(begin("L1"), QStringLiteral("ok"));
    ASSERT_TRUE(r.live().monitorsInstalled());
    EXPECT_EQ(typeEdit("L1", 1, QStringLiteral("Bonjour"), 7), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("Bonjour"))) << edit->text().toStdString();
    EXPECT_EQ(r.live().liveSession()->nextSeq, 2);
    EXPECT_EQ(r.live().liveSession()->typedCount, 7);
    EXPECT_EQ(typeEdit("L1", 3, QStringLiteral(" toi"), 4), QStringLiteral("outOfSequence"));
    spinFor(300ms);
    EXPECT_EQ(edit->text(), QStringLiteral("Bonjour"));

    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("Bonjour à tous."), QJsonObject{{"liveID", "L1"}})),
              QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("Bonjour à tous."))) << edit->text().toStdString();
    EXPECT_FALSE(r.live().liveSession());
    EXPECT_FALSE(r.live().monitorsInstalled());
    EXPECT_TRUE(spinUntil([&] { return r.lastReceived() && r.lastReceived()->pasted; }, 5s))
        << "said pasted once the window has read it";
}

TEST_F(LiveTypingX11Test, AnUnchangedFinalTextTypesNothing)
{
    PhoneLinkReceiver& r = makeLive();
    ASSERT_EQ(begin("L2"), QStringLiteral("ok"));
    ASSERT_EQ(typeEdit("L2", 1, QStringLiteral("Bonjour"), 7), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("Bonjour")));
    copyByOtherProgram("intact");
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("Bonjour"), QJsonObject{{"liveID", "L2"}, {"liveUnchangedCount", 7}})),
              QStringLiteral("ok"));
    spinFor(500ms);
    EXPECT_EQ(edit->text(), QStringLiteral("Bonjour"));
    EXPECT_EQ(clipboardText(), QByteArray("intact"));
    EXPECT_FALSE(r.live().liveSession());
    EXPECT_TRUE(spinUntil([&] { return r.lastReceived() && r.lastReceived()->pasted; }, 5s));
}

TEST_F(LiveTypingX11Test, TheUsersKeyOrClickAbandonsButOurOwnLongEditDoesNot)
{
    PhoneLinkReceiver& r = makeLive();
    ASSERT_EQ(begin("L3"), QStringLiteral("ok"));
    // The window typed into belongs to this process, which therefore sees its own keys late
    // while the line edit lays out each of them; a real target is another program. The burst
    // stays long enough to take a while, short enough not to keep this process busy for seconds.
    const QString longEdit(1200, QLatin1Char('a'));
    ASSERT_EQ(typeEdit("L3", 1, longEdit, 1200), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return edit->text().size() == 1200; }, 60s)) << edit->text().size();
    spinFor(500ms);
    EXPECT_FALSE(r.live().liveSession()->abandoned);

    // Another program's keystroke, well after our own typing.
    spinFor(2200ms);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift")}));
    ASSERT_TRUE(spinUntil([&] { return r.live().liveSession()->abandoned; }, 5s));
    EXPECT_TRUE(systemLines.contains(QStringLiteral("TirnHelper: fil de l'eau abandonné — frappe de l'utilisateur")));
    EXPECT_EQ(typeEdit("L3", 2, QStringLiteral("b"), 1), QStringLiteral("liveAbandoned"));
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("Texte final"), QJsonObject{{"liveID", "L3"}})), QStringLiteral("ok"));
    EXPECT_EQ(clipboardText(), QByteArray("Texte final"));
    EXPECT_EQ(edit->text(), longEdit);
    EXPECT_FALSE(r.lastReceived()->pasted);

    // A click abandons at once.
    ASSERT_EQ(begin("L4"), QStringLiteral("ok"));
    ASSERT_TRUE(xdotoolClickAt(focused.window.mapToGlobal(QPoint(5, 5))));
    ASSERT_TRUE(spinUntil([&] { return r.live().liveSession()->abandoned; }, 5s));
    EXPECT_EQ(typeEdit("L4", 1, QStringLiteral("b"), 1), QStringLiteral("liveAbandoned"));
}

// Our keystrokes from before the session (a dictation pasted a moment earlier), which its watch
// never saw, are not counted among the keys still to come from us: the user's key, sent through
// the same synthetic device soon after the live typing, abandons the session, and the phone's
// final text leaves it in place.
TEST_F(LiveTypingX11Test, AUsersKeySoonAfterTheLiveTypingSurvivesThePhonesFinalText)
{
    PhoneLinkReceiver& r = makeLive();
    ASSERT_EQ(replyOf(pushRequest(QStringLiteral("avant "))), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("avant ")));
    ASSERT_EQ(begin("K1"), QStringLiteral("ok"));
    ASSERT_EQ(typeEdit("K1", 1, QStringLiteral("abc"), 3), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("avant abc")));
    spinFor(300ms); // our own keys seen by the session's watch

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("x")}));
    ASSERT_TRUE(shows(QStringLiteral("avant abcx")));
    EXPECT_TRUE(spinUntil([&] { return r.live().liveSession() && r.live().liveSession()->abandoned; }, 3s))
        << "the user's key abandons the session";
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("abc final"), QJsonObject{{"liveID", "K1"}})), QStringLiteral("ok"));
    spinFor(500ms);
    EXPECT_EQ(edit->text(), QStringLiteral("avant abcx")) << edit->text().toStdString();
    EXPECT_EQ(clipboardText(), QByteArray("abc final"));
}

TEST_F(LiveTypingX11Test, APhoneClaimingMoreThanWasTypedNeverErasesWhatWasThereBefore)
{
    PhoneLinkReceiver& r = makeLive();
    edit->setText(QStringLiteral("avant "));
    edit->end(false);
    ASSERT_EQ(begin("L5"), QStringLiteral("ok"));
    ASSERT_EQ(typeEdit("L5", 1, QStringLiteral("ab"), 50), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("avant ab")));
    // The final text erases what the session claims, bounded by what was really typed.
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("fin"), QJsonObject{{"liveID", "L5"}})), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("avant fin"))) << edit->text().toStdString();
    spinFor(300ms);
    EXPECT_EQ(edit->text(), QStringLiteral("avant fin"));
    EXPECT_FALSE(r.live().liveSession());
}

TEST_F(LiveTypingX11Test, AnEndMessageErasesWhatWasTyped)
{
    PhoneLinkReceiver& r = makeLive();
    edit->setText(QStringLiteral("gardé "));
    edit->end(false);
    ASSERT_EQ(begin("L6"), QStringLiteral("ok"));
    ASSERT_EQ(typeEdit("L6", 1, QStringLiteral("douze lettre"), 12), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("gardé douze lettre")));
    EXPECT_EQ(replyOf(liveRequest("L6", 2, QJsonObject{{"end", true}})), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("gardé "))) << edit->text().toStdString();
    EXPECT_TRUE(systemLines.contains(QStringLiteral("TirnHelper: fil de l'eau annulé — 12 caractères retirés")));
    EXPECT_FALSE(r.live().liveSession());
    EXPECT_FALSE(r.live().monitorsInstalled());
}

TEST_F(LiveTypingX11Test, WatchdogAnotherPhoneAndStoppingCloseWithoutErasing)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    Clock::setOverride([&] { return now; });
    PhoneLinkReceiver& r = makeLive();
    r.live().setWatchdogTick(20ms);
    ASSERT_EQ(begin("W1"), QStringLiteral("ok"));
    ASSERT_EQ(typeEdit("W1", 1, QStringLiteral("abc"), 3), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("abc")));
    now = now.addSecs(184);
    spinFor(200ms);
    EXPECT_TRUE(r.live().liveSession());
    now = now.addSecs(1);
    ASSERT_TRUE(spinUntil([&] { return !r.live().liveSession(); }, 2s));
    EXPECT_TRUE(systemLines.contains(
        QStringLiteral("TirnHelper: fil de l'eau — session sans nouvelles, fermée (rien n'est effacé)")));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));

    // Phone B's start ends A's session without erasing.
    ASSERT_EQ(begin("A1"), QStringLiteral("ok"));
    ASSERT_EQ(typeEdit("A1", 1, QStringLiteral("d"), 1), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("abcd")));
    ASSERT_EQ(begin("B1", otherPhone), QStringLiteral("ok"));
    EXPECT_EQ(r.live().liveDeviceID(), otherPhone);
    spinFor(200ms);
    EXPECT_EQ(edit->text(), QStringLiteral("abcd"));

    r.setEnabled(false);
    EXPECT_FALSE(r.live().liveSession());
    EXPECT_FALSE(r.live().monitorsInstalled());
    EXPECT_EQ(edit->text(), QStringLiteral("abcd"));
}

TEST_F(LiveTypingX11Test, AnotherWindowActivatedAbandonsAtTheNextMessage)
{
    OtherProgramWindows windows;
    const qint64 ours = QCoreApplication::applicationPid();
    const auto frontPID = [&] {
        const std::optional<RunningApplication> app = frontmost.frontmostApplication();
        return app ? app->processID : qint64(0);
    };
    ASSERT_TRUE(windows.activate(xcb_window_t(focused.window.winId())));
    ASSERT_TRUE(spinUntil([&] { return frontPID() == ours; }, 5s));
    PhoneLinkReceiver& r = makeLive();
    ASSERT_EQ(begin("L7"), QStringLiteral("ok"));
    EXPECT_EQ(r.live().liveTargetPID(), ours);
    ASSERT_EQ(typeEdit("L7", 1, QStringLiteral("ab"), 2), QStringLiteral("ok"));
    ASSERT_TRUE(shows(QStringLiteral("ab")));

    ASSERT_TRUE(windows.activate(windows.createWindow("autre", "Autre")));
    ASSERT_TRUE(spinUntil([&] { return frontPID() != ours; }, 5s));
    EXPECT_FALSE(r.live().liveSession()->abandoned); // seen only when the phone speaks next
    EXPECT_EQ(typeEdit("L7", 2, QStringLiteral("c"), 1), QStringLiteral("liveAbandoned"));
    EXPECT_TRUE(
        systemLines.contains(QStringLiteral("TirnHelper: fil de l'eau abandonné — l'application active a changé")));
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("final"), QJsonObject{{"liveID", "L7"}})), QStringLiteral("ok"));
    EXPECT_EQ(clipboardText(), QByteArray("final"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
}

// Phone A types live, phone B's dictation is pasted (or typed live) in the same window meanwhile:
// A's later edits and its final text never erase B's characters, taking them for A's own. A's
// session ends at B's text, and A's final text, changed or not, waits on the clipboard: pasted
// after B's, A's words would stand twice in the window.
TEST_F(LiveTypingX11Test, TwoPhonesLiveAndPushedTextsBothArriveWhole)
{
    struct Case {
        const char* what;
        const char* typedLive;
        const char* pushed;
        const char* final;
        bool unchanged; // the phone says its final text is what it typed live
        bool otherLive; // the other phone types its text live rather than pushing it
    } cases[] = {
        {"a final text that changed", "abc ", "Message de Marie", "abc def", false, false},
        {"a final text as typed live", "hop ", "X.", "hop ", true, false},
        {"the other phone typing live", "oui ", "Non.", "oui merci", false, true},
    };
    PhoneLinkReceiver& r = makeLive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->clear();
        const QString liveID = QString::fromLatin1(c.typedLive).trimmed();
        const QString typedLive = QString::fromUtf8(c.typedLive);
        const QString inWindow = typedLive + QString::fromUtf8(c.pushed);
        ASSERT_EQ(begin(liveID), QStringLiteral("ok"));
        ASSERT_EQ(typeEdit(liveID, 1, typedLive, typedLive.size()), QStringLiteral("ok"));
        ASSERT_TRUE(shows(typedLive));
        const QString pushed = QString::fromUtf8(c.pushed);
        if (c.otherLive) {
            ASSERT_EQ(begin(QStringLiteral("autre"), otherPhone), QStringLiteral("ok"));
            ASSERT_EQ(replyOf(liveRequest(QStringLiteral("autre"), 1,
                                          QJsonObject{{"insert", pushed}, {"insertCount", pushed.size()}}, otherPhone)),
                      QStringLiteral("ok"));
            ASSERT_TRUE(shows(inWindow)) << edit->text().toStdString();
        } else {
            ASSERT_EQ(replyOf(pushRequest(pushed, {}, otherPhone)), QStringLiteral("ok"));
            ASSERT_TRUE(shows(inWindow)) << edit->text().toStdString();
            ASSERT_TRUE(spinUntil([&] { return r.lastReceived() && r.lastReceived()->pasted; }, 5s));
        }

        EXPECT_EQ(typeEdit(liveID, 2, QStringLiteral("x"), 1, 1), QStringLiteral("liveEnded"));
        QJsonObject final{{"liveID", liveID}};
        if (c.unchanged)
            final.insert("liveUnchangedCount", typedLive.size());
        EXPECT_EQ(replyOf(pushRequest(QString::fromUtf8(c.final), final)), QStringLiteral("ok"));
        spinFor(500ms);
        EXPECT_EQ(edit->text(), inWindow) << "each text once: " << edit->text().toStdString();
        EXPECT_EQ(clipboardText(), QByteArray(c.final));
        EXPECT_EQ(r.live().liveDeviceID(), c.otherLive ? std::optional<QString>(otherPhone) : std::nullopt);
        ASSERT_TRUE(r.lastReceived());
        EXPECT_FALSE(r.lastReceived()->pasted);
        EXPECT_TRUE(
            systemLines.contains(QStringLiteral("TirnHelper: fil de l'eau — texte final au presse-papier seulement")));
    }
}

// The phone-link page over a real receiver, under the session's X server.
#include "PhoneDesktopFixture.h"
#include "support/Xdotool.h"
#include "ui/phonelink/PhoneLinkView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {
// Matches the whole text, ellipsis included, and gives null when no button has it, which lets the
// tests use it as a presence check.
QPushButton* button(QWidget& view, const QString& text)
{
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QString countdown(QWidget& view)
{
    auto* label = view.findChild<QLabel*>(QStringLiteral("countdown"));
    // Without the label the text is empty, so a check on its ending fails instead of crashing.
    return label ? label->text() : QString();
}
} // namespace

TEST(HelperScreenPureTest, CodeSpacingAndRemainingSeconds)
{
    EXPECT_EQ(PhoneLinkView::spacedCode(QStringLiteral("012345")), QStringLiteral("0 1 2 3 4 5"));
    const QDateTime noon = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(PhoneLinkView::remainingSeconds(noon, noon.addSecs(120)), 120);
    // Part seconds are dropped: 119.5 s left reads 119. Past the end the result stops at 0 instead
    // of turning negative, as the next line shows with 1 s too many.
    EXPECT_EQ(PhoneLinkView::remainingSeconds(noon.addMSecs(500), noon.addSecs(120)), 119);
    EXPECT_EQ(PhoneLinkView::remainingSeconds(noon.addSecs(121), noon.addSecs(120)), 0);
}

using HelperScreenX11Test = PhoneDesktopFixture;

TEST_F(HelperScreenX11Test, SwitchPairRemoveAndTheLastDictation)
{
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Captured by reference: adding to now moves the time for the receiver and the page together.
    Clock::setOverride([&] { return now; });
    PhoneLinkReceiver& r = makeOnDesktop();
    PhoneLinkView view(r);
    view.resize(640, 900);
    view.show();
    spinFor(100ms);
    // Looks the row up again at each call, since the page may drop or rebuild it and a kept
    // pointer could dangle.
    const auto state = [&] { return view.findChild<QWidget*>(QStringLiteral("state")); };
    ASSERT_TRUE(state());

    // Switching off hides the state row and closes the port.
    auto* enabled = view.findChild<QCheckBox*>(QStringLiteral("enabled"));
    ASSERT_TRUE(enabled);
    enabled->setChecked(false);
    spinFor(50ms);
    EXPECT_FALSE(state());
    // Port 0 stands for a receiver that is not listening.
    EXPECT_EQ(r.listeningPort(), 0);

    // Pairing switches the receiver on and counts down from 120 to 0, then the button is back.
    ASSERT_TRUE(button(view, QStringLiteral("Jumeler un appareil…")));
    button(view, QStringLiteral("Jumeler un appareil…"))->click();
    spinFor(50ms);
    // The receiver was switched off above, so it is the click on the pair button that turned it on
    // again.
    EXPECT_TRUE(r.isEnabled());
    EXPECT_TRUE(state());
    auto* code = view.findChild<QLabel*>(QStringLiteral("code"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), PhoneLinkView::spacedCode(*r.pairingCode()));
    EXPECT_TRUE(countdown(view).endsWith(QStringLiteral("Expire dans 120 s.")));
    // The page speaks of the phone, not of one maker's devices.
    for (QWidget* w : view.findChildren<QWidget*>()) {
        // Widgets that are neither labels nor buttons leave this empty and pass; the check box
        // counts as a button.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* toggle = qobject_cast<QAbstractButton*>(w))
            text = toggle->text();
        EXPECT_FALSE(text.contains(QStringLiteral("iPhone")) || text.contains(QStringLiteral("iPad")))
            << text.toStdString();
    }
    now = now.addSecs(1);
    // The clock moves just where the test moves it, so the page is told to refresh by hand rather
    // than waited for.
    view.tick();
    spinFor(20ms);
    EXPECT_TRUE(countdown(view).endsWith(QStringLiteral("Expire dans 119 s."))) << countdown(view).toStdString();
    // 1 s and 118.5 s make 119.5 s since the start: half a second is left, shown as 0, and the
    // code has not yet expired.
    now = now.addMSecs(118'500);
    view.tick();
    spinFor(20ms);
    EXPECT_TRUE(countdown(view).endsWith(QStringLiteral("Expire dans 0 s."))) << countdown(view).toStdString();
    // Now 120.5 s have gone by, past the 120 s limit, so the tick finds the code expired and the
    // page goes back to the pair button.
    now = now.addSecs(1);
    view.tick();
    spinFor(20ms);
    EXPECT_FALSE(r.pairingCode());
    EXPECT_TRUE(button(view, QStringLiteral("Jumeler un appareil…")));

    // A dictation left on the clipboard.
    r.setAutoPaste(false);
    // Real time from here on; the steps below check no count of seconds.
    Clock::clearOverride();
    EXPECT_EQ(replyOf(pushRequest(QStringLiteral("Bonjour"))), QStringLiteral("ok"));
    spinFor(50ms);
    auto* last = view.findChild<QWidget*>(QStringLiteral("last"));
    ASSERT_TRUE(last);
    auto* lastText = last->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_TRUE(lastText);
    // With automatic pasting off the text went no further than the clipboard, and the page has to
    // say so.
    EXPECT_TRUE(lastText->text().endsWith(QStringLiteral("(presse-papier)"))) << lastText->text().toStdString();

    const QString shot = QDir::temp().filePath(QStringLiteral("tirn-helper-screen.png"));
    // A picture for a person to look at; the test's result does not depend on it.
    view.grab().save(shot);
    std::printf("screenshot: %s\n", qPrintable(shot));

    // "Retirer" takes the phone off the page, the list and the keyring.
    ASSERT_TRUE(view.findChild<QWidget*>(QStringLiteral("phone:") + otherPhone));
    QWidget* row = view.findChild<QWidget*>(QStringLiteral("phone:") + otherPhone);
    // Takes the last button found in the row without looking at its text, so a button added after
    // "Retirer" would be clicked in its place.
    QPushButton* remove = nullptr;
    for (QPushButton* b : row->findChildren<QPushButton*>())
        remove = b;
    ASSERT_TRUE(remove);
    remove->click();
    spinFor(50ms);
    // Searched for by name again: row and remove may have been deleted by the click and must not
    // be used any more.
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("phone:") + otherPhone));
    EXPECT_FALSE(ids(storedPhones()).contains(otherPhone));
    // The page and the list are checked straight away, while the keyring gets up to 10 s.
    ASSERT_TRUE(spinUntil([&] { return keyringSecret(otherPhone).isEmpty(); }, 10s));

    // Cancelling the pairing brings the button back and leaves the receiver on.
    button(view, QStringLiteral("Jumeler un appareil…"))->click();
    spinFor(50ms);
    ASSERT_TRUE(button(view, QStringLiteral("Annuler le jumelage")));
    button(view, QStringLiteral("Annuler le jumelage"))->click();
    spinFor(50ms);
    EXPECT_TRUE(button(view, QStringLiteral("Jumeler un appareil…")));
    EXPECT_FALSE(r.pairingCode());
    EXPECT_TRUE(r.isEnabled());
}

TEST_F(HelperScreenX11Test, TheCountdownTicksUnderAClickASelectionAndTheFocus)
{
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    Clock::setOverride([&] { return now; });
    PhoneLinkReceiver& r = makeOnDesktop();
    PhoneLinkView view(r);
    view.resize(640, 900);
    view.show();
    // The real mouse events further down go to whatever is on the screen at that point, so the
    // window has to be shown by the X server first.
    ASSERT_TRUE(spinUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 5s));
    // Started on the receiver and not through the page's button, so the page has to pick up the
    // change by itself.
    r.startPairing();
    spinFor(100ms);
    // Both pointers are kept across the ticks on purpose: the test is about these very widgets
    // surviving a refresh.
    auto* code = view.findChild<QLabel*>(QStringLiteral("code"));
    QPushButton* cancel = button(view, QStringLiteral("Annuler le jumelage"));
    ASSERT_TRUE(code);
    ASSERT_TRUE(cancel);

    // The code stays selected and the button keeps the focus across a tick.
    code->setSelection(0, int(code->text().size()));
    cancel->setFocus();
    now = now.addSecs(1);
    view.tick();
    spinFor(50ms);
    EXPECT_TRUE(countdown(view).endsWith(QStringLiteral("Expire dans 119 s."))) << countdown(view).toStdString();
    // Same pointer, same label: the tick changed the countdown in place. A rebuilt page would lose
    // the selection and the focus. This one is an ASSERT because the next line uses code, which
    // would dangle if it had been replaced.
    ASSERT_EQ(view.findChild<QLabel*>(QStringLiteral("code")), code);
    EXPECT_EQ(code->selectedText(), code->text());
    EXPECT_EQ(view.focusWidget(), cancel);

    // A click whose press and release straddle a tick still cancels.
    const QPoint centre = cancel->mapToGlobal(cancel->rect().center());
    // Presses without releasing. A Qt button reports a click when the release reaches the same
    // button that took the press, so replacing it at the tick in between would lose the click.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")}));
    spinFor(100ms);
    now = now.addSecs(1);
    view.tick();
    spinFor(50ms);
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    // The release comes back through the X server, so its effect is waited for rather than
    // expected at once.
    EXPECT_TRUE(spinUntil([&] { return !r.pairingCode(); }, 3s));
    EXPECT_TRUE(button(view, QStringLiteral("Jumeler un appareil…")));
}

TEST_F(HelperScreenX11Test, WithoutAnAnnouncementThePageShowsTheAddressAndPort)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    PhoneLinkView view(r);
    view.show();
    spinFor(100ms);
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("address"))) << "announced: nothing to type";

    // Raises the announcer's failure signal directly, so the test does not depend on a network
    // service really being absent.
    Q_EMIT advertiser->failed(QStringLiteral("Avahi absent"));
    ASSERT_TRUE(spinUntil([&] { return view.findChild<QWidget*>(QStringLiteral("address")) != nullptr; }, 2s));
    QStringList texts;
    for (QLabel* label : view.findChild<QWidget*>(QStringLiteral("address"))->findChildren<QLabel*>())
        texts << label->text();
    // The label texts are joined with spaces, so "port" and its number are found whether they
    // share a label or sit in two neighbouring ones. The number is compared with the port the
    // receiver really listens on.
    EXPECT_TRUE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("port ") + QString::number(r.listeningPort())))
        << texts.join(QLatin1Char('|')).toStdString();
}

// What the paste section says is what the receiver does: the clipboard comes back once the
// window has read the text, and a live text that something else reached the window after
// waits on the clipboard.
TEST_F(HelperScreenX11Test, ThePasteSectionSaysWhenTheClipboardComesBackAndWhenTheFinalTextWaits)
{
    PhoneLinkReceiver& r = makeOnDesktop();
    // Set before the page is built, so its first drawing already describes automatic pasting.
    r.setAutoPaste(true);
    PhoneLinkView view(r);
    view.show();
    spinFor(100ms);
    QStringList texts;
    for (QLabel* label : view.findChildren<QLabel*>())
        texts << label->text();
    // Joined with a bar, unlike the address test above: a phrase is found if it stands whole
    // within one label, not if it is spread over two.
    const QString page = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(page.contains(QStringLiteral("revient une fois que la fenêtre a lu le texte"))) << page.toStdString();
    // A fixed delay of one second would contradict the sentence checked just above, which ties the
    // clipboard's return to the window having read the text.
    EXPECT_FALSE(page.contains(QStringLiteral("restauré au bout d'une seconde"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("ou si un autre texte arrive dans la fenêtre"))) << page.toStdString();
}

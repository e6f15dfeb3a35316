// The settings window on the session's real X server: real key grabs pressed with xdotool,
// the real XTEST check, and a picture of the window.
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "dictation/DictationShortcuts.h"
#include "platform/GlobalShortcuts.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/X11KeyboardInjector.h"
#include "support/Await.h"
#include "support/PrivateSecretService.h"
#include "support/ShortcutRig.h"
#include "support/SignalRecorder.h"
#include "support/TestEnvironment.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"
#include "ui/common/ShortcutRecorder.h"
#include "ui/settings/APIKeysSection.h"
#include "ui/settings/PastePermissionSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutsSection.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Grabs are set up on the grabber's own thread; give the server a moment to hold them.
void letGrabsSettle()
{
    test::spinFor(300ms);
}

bool savePicture(QWidget& window, const QString& name)
{
    return test::saveWindowPicture(window, name);
}

// The test server's keyboard has no F13, as many keyboards have not: for the test's length a
// spare key code yields it, as a keyboard with that key would.
class SpareF13Key {
public:
    SpareF13Key()
    {
        Display* display = test::x11Display();
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
        for (int code = maxCode; code >= minCode && m_code == 0; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
            if (empty)
                m_code = code;
        }
        XFree(map);
        if (m_code == 0)
            return;
        KeySym f13 = XK_F13;
        XChangeKeyboardMapping(display, m_code, 1, &f13, 1);
        XSync(display, False);
        test::spinFor(200ms); // every client reads the new map
    }
    ~SpareF13Key()
    {
        if (m_code == 0)
            return;
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(test::x11Display(), m_code, 1, &none, 1);
        XSync(test::x11Display(), False);
    }
    bool ready() const { return m_code != 0; }

private:
    int m_code = 0;
};

// The dictation shortcuts over real key grabs, as the application installs them, and the
// form over the same shortcuts.
class SettingsShortcutRig {
public:
    test::ShortcutRig shortcutRig;
    GlobalShortcuts& shortcuts = shortcutRig.shortcuts;
    test::FakeDictationControls& controller = shortcutRig.controller;
    AppEnvironment environment;
    std::unique_ptr<SettingsView> view;

    SettingsShortcutRig()
    {
        if (!shortcutRig.container)
            return;
        view = std::make_unique<SettingsView>(environment, SettingsView::Platform{&shortcuts, [] { return true; }});
        view->resize(600, 700);
        view->show();
        view->activateWindow();
    }

    bool ready()
    {
        return shortcutRig.container && test::spinUntil([&] { return view->isActiveWindow() && view->isWhole(); }, 5s);
    }

    ShortcutRecorder& recorder(int row) { return *view->shortcuts()->recorders().at(row); }

    // Scrolls the recorder into sight and clicks it with the pointer.
    bool clickRecorder(int row)
    {
        view->ensureWidgetVisible(&recorder(row));
        test::spinFor(100ms);
        QPushButton* button = recorder(row).button();
        return test::xdotoolClickAt(button->mapToGlobal(button->rect().center()))
            && test::spinUntil([&] { return recorder(row).isRecording(); }, 5s);
    }

    // Presses Tab (or `key`) until `target` has the keyboard focus; false after a few presses.
    static bool tabTo(QWidget* target, const QString& key = QStringLiteral("Tab"))
    {
        for (int i = 0; i < 6 && QApplication::focusWidget() != target; ++i) {
            if (!test::xdotoolKey(key))
                return false;
            test::spinUntil([&] { return QApplication::focusWidget() == target; }, 300ms);
        }
        return QApplication::focusWidget() == target;
    }

    QString combination(int row) const
    {
        const auto chosen = shortcuts.combination(view->shortcuts()->recorders().at(row)->name());
        return chosen ? chosen->toString() : QString();
    }
};

} // namespace

TEST(SettingsWindowX11Test, AFreshSettingsWindowOnTheScreen)
{
    test::PrivateSecretService secrets;
    ASSERT_TRUE(secrets.isReady());
    KeychainManager::setSharedSecretStore(std::make_shared<LibsecretSecretStore>());
    DictationShortcuts::shared(); // the fixed shortcut names and their defaults

    AppEnvironment environment;
    QPointer<SettingsWindow> window = new SettingsWindow(environment);
    auto* view = window->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    test::SignalRecorder refreshed(view->apiKeys(), &APIKeysSection::refreshed);
    window->show();
    ASSERT_TRUE(test::spinUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 5s));
    EXPECT_EQ(window->minimumSize(), QSize(560, 580));
    ASSERT_TRUE(test::spinUntil([&] { return refreshed.count() > 0 && view->isWhole(); }, 10s));

    // This X server offers XTEST: the text can be pasted at the cursor.
    EXPECT_TRUE(view->pastePermission()->granted());
    EXPECT_EQ(view->pastePermission()->statusText(),
              QStringLiteral("Collage au curseur disponible (X11, XTEST) — le texte se colle au curseur."));
    EXPECT_FALSE(view->pastePermission()->allowButton()->isVisible());
    for (const auto& provider : APIKeysSection::providers())
        EXPECT_TRUE(view->apiKeys()->field(provider.key)->text().isEmpty());

    window->resize(600, 880);
    test::spinFor(400ms);
    EXPECT_TRUE(savePicture(*window, QStringLiteral("settings-top.png")));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    test::spinFor(300ms);
    EXPECT_TRUE(savePicture(*window, QStringLiteral("settings-bottom.png")));

    // Closing hides the window; it stays for the run.
    window->close();
    test::spinFor(100ms);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    delete window.data();
}

TEST(SettingsWindowX11Test, WithoutXTestTheTextGoesToTheClipboard)
{
    const QByteArray noXTest = qgetenv("TIRN_TEST_DISPLAY_NO_XTEST");
    ASSERT_FALSE(noXTest.isEmpty()) << "the test session provides an X server without XTEST";
    X11KeyboardInjector untrusted(noXTest);
    AppEnvironment environment;
    SettingsView view(environment, SettingsView::Platform{nullptr, [&] { return untrusted.isTrusted(); }});
    view.show();
    ASSERT_TRUE(test::spinUntil([&] { return view.isVisible() && view.isWhole(); }, 5s));
    PastePermissionSection& paste = *view.pastePermission();
    EXPECT_FALSE(paste.granted());
    EXPECT_EQ(paste.statusText(), QStringLiteral("Sans X11 ni XTEST, le texte va au presse-papiers (Ctrl+V manuel)."));
    EXPECT_TRUE(paste.allowButton()->isVisible());
    paste.allowButton()->click();
    EXPECT_TRUE(paste.explanation().contains(QStringLiteral("X11 (ou XWayland)")));
    for (const QPushButton* button : view.findChildren<QPushButton*>())
        EXPECT_FALSE(button->text().startsWith(QStringLiteral("Réparer")));
}

TEST(SettingsWindowX11Test, PushToTalkChosenInTheFormRecordsOnlyWhileTheShortcutIsHeld)
{
    SettingsShortcutRig rig;
    ASSERT_TRUE(rig.ready());
    QComboBox& picker = *rig.view->shortcuts()->behaviourPicker();
    const int pushToTalk = picker.findText(QStringLiteral("Appuyer-pour-parler (maintenir)"));
    ASSERT_EQ(pushToTalk, 1);
    picker.setCurrentIndex(pushToTalk);
    Q_EMIT picker.activated(pushToTalk);
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("tirn.mac.primaryShortcutMode")),
              QStringLiteral("pushToTalk"));
    letGrabsSettle();

    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return rig.controller.currentState == RecordingState::recording; }, 5s));
    test::spinFor(1200ms);
    // Still held: still recording.
    EXPECT_EQ(rig.controller.journal, QStringList{QStringLiteral("start")});
    ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return rig.controller.journal.size() == 2; }, 5s));
    EXPECT_EQ(rig.controller.journal, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
}

TEST(SettingsWindowX11Test, AFunctionKeyAloneIsRecordedButModifiersAloneAreNot)
{
    SpareF13Key f13;
    ASSERT_TRUE(f13.ready());
    SettingsShortcutRig rig;
    ASSERT_TRUE(rig.ready());
    ShortcutRecorder& recorder = rig.recorder(1); // push-to-talk, none yet
    EXPECT_EQ(recorder.shownText(), QStringLiteral("Enregistrer un raccourci"));
    ASSERT_TRUE(rig.clickRecorder(1));

    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt")}));
    test::spinFor(300ms);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_FALSE(rig.shortcuts.combination(DictationShortcuts::pushToTalk).has_value());

    // A letter alone would take the key from every program: refused, still recording.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("k")}));
    test::spinFor(300ms);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_FALSE(rig.shortcuts.combination(DictationShortcuts::pushToTalk).has_value());

    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("F13")}));
    ASSERT_TRUE(test::spinUntil([&] { return !recorder.isRecording(); }, 5s));
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("tirn.shortcut.pushToTalk")), QStringLiteral("F13"));
    EXPECT_EQ(recorder.shownText(), QStringLiteral("F13"));
    EXPECT_TRUE(recorder.message().isEmpty());

    // The recorded key works at once as the push-to-talk shortcut: its press starts, and its
    // release stops once the start is through.
    letGrabsSettle();
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("F13")}));
    EXPECT_TRUE(test::spinUntil([&] { return rig.controller.journal.contains(QStringLiteral("start")); }, 5s));
    EXPECT_TRUE(test::spinUntil([&] { return rig.controller.journal.contains(QStringLiteral("stop")); }, 5s));
}

TEST(SettingsWindowX11Test, AChordAnotherProgramHoldsIsExplainedOnItsRow)
{
    X11KeyGrabber otherProgram; // a display connection of its own, as another program has
    otherProgram.grab(QStringLiteral("theirs"), *KeyCombination::fromString(QStringLiteral("Super+Alt+F7")));
    letGrabsSettle();

    SettingsShortcutRig rig;
    ASSERT_TRUE(rig.ready());
    ShortcutRecorder& recorder = rig.recorder(0);
    ASSERT_TRUE(rig.clickRecorder(0));
    // The form holds the keyboard while recording: the other program does not see the chord.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+F7")}));
    ASSERT_TRUE(test::spinUntil([&] { return !recorder.isRecording(); }, 5s));
    EXPECT_EQ(recorder.shownText(), QStringLiteral("Super+Alt+F7"));
    ASSERT_TRUE(test::spinUntil([&] { return !recorder.message().isEmpty(); }, 5s));
    EXPECT_EQ(recorder.message(),
              QStringLiteral("Le raccourci « Super+Alt+F7 » est déjà pris par un autre programme. "
                             "Choisis-en un autre dans les réglages."));
    // The other rows are untouched.
    EXPECT_TRUE(rig.recorder(2).message().isEmpty());
    EXPECT_EQ(rig.recorder(2).shownText(), QStringLiteral("Super+Alt+T"));
}

} // namespace tirn

namespace tirn {

// A keyboard user (or a screen reader's) reaches every control of the shortcuts with Tab,
// changes each shortcut with Return or Space then the chord, and clears it with the cross;
// a chord another of the program's shortcuts holds is refused with a word, and that shortcut
// keeps it.
TEST(SettingsWindowX11Test, EveryShortcutIsChangedAndClearedFromTheKeyboard)
{
    SettingsShortcutRig rig;
    ASSERT_TRUE(rig.ready());
    QComboBox& picker = *rig.view->shortcuts()->behaviourPicker();
    rig.view->ensureWidgetVisible(&picker);
    picker.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::spinUntil([&] { return picker.hasFocus(); }, 2s));

    struct Row {
        const char* press; // what arms the recorder
        const char* chord;
        const char* recorded;
        const char* title;
    };
    const Row rows[] = {
        {"Return", "super+alt+k", "Super+Alt+K", "Raccourci principal"},
        {"space", "super+alt+j", "Super+Alt+J", "Raccourci secondaire (appuyer-pour-parler)"},
        {"KP_Enter", "super+alt+l", "Super+Alt+L", "Corriger la sélection"},
    };
    for (int row = 0; row < 3; ++row) {
        ShortcutRecorder& recorder = rig.recorder(row);
        ASSERT_TRUE(rig.tabTo(recorder.button())) << "row " << row;
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(rows[row].press)));
        ASSERT_TRUE(test::spinUntil([&] { return recorder.isRecording(); }, 3s)) << "row " << row;
        EXPECT_TRUE(recorder.button()->hasFocus());
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(rows[row].chord)));
        ASSERT_TRUE(test::spinUntil([&] { return !recorder.isRecording(); }, 3s)) << "row " << row;
        EXPECT_EQ(rig.combination(row), QString::fromLatin1(rows[row].recorded)) << "row " << row;
        // What a screen reader reads of the focused button: what it is for and its value.
        EXPECT_EQ(
            recorder.button()->accessibleName(),
            QStringLiteral("%1 — %2").arg(QString::fromUtf8(rows[row].title), QString::fromLatin1(rows[row].recorded)));
        EXPECT_TRUE(recorder.button()->hasFocus());
    }

    // The main shortcut on the chord of the selection's: refused, said, not taken.
    ShortcutRecorder& main = rig.recorder(0);
    ASSERT_TRUE(rig.tabTo(main.button(), QStringLiteral("shift+Tab")));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Return")));
    ASSERT_TRUE(test::spinUntil([&] { return main.isRecording(); }, 3s));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("super+alt+l")));
    ASSERT_TRUE(test::spinUntil([&] { return !main.message().isEmpty(); }, 3s));
    EXPECT_EQ(main.message(),
              QStringLiteral("« Super+Alt+L » est déjà le raccourci « Corriger la sélection » : "
                             "choisis-en un autre."));
    EXPECT_EQ(main.button()->accessibleDescription(), main.message());
    EXPECT_TRUE(main.isRecording());
    EXPECT_EQ(rig.combination(0), QStringLiteral("Super+Alt+K"));
    EXPECT_EQ(rig.combination(2), QStringLiteral("Super+Alt+L"));
    EXPECT_TRUE(rig.shortcuts.unavailableMessage(DictationShortcuts::transformSelection).isEmpty());
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Escape")));
    ASSERT_TRUE(test::spinUntil([&] { return !main.isRecording(); }, 3s));
    EXPECT_EQ(rig.combination(0), QStringLiteral("Super+Alt+K"));

    // Each cross is the next stop after its button, and Space or Return on it clears.
    for (int row = 0; row < 3; ++row) {
        ShortcutRecorder& recorder = rig.recorder(row);
        ASSERT_TRUE(rig.tabTo(recorder.clearButton())) << "row " << row;
        EXPECT_EQ(recorder.clearButton()->accessibleName(),
                  QStringLiteral("Supprimer le raccourci — %1").arg(QString::fromUtf8(rows[row].title)));
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(row == 1 ? "space" : "Return")));
        ASSERT_TRUE(test::spinUntil([&] { return rig.combination(row).isEmpty(); }, 3s)) << "row " << row;
        EXPECT_FALSE(rig.shortcuts.combination(recorder.name()).has_value());
        EXPECT_EQ(recorder.shownText(), QStringLiteral("Enregistrer un raccourci"));
        // The focus stays on the row, on its button.
        EXPECT_TRUE(recorder.button()->hasFocus()) << "row " << row;
    }
}

} // namespace tirn

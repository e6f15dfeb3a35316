#pragma once

// Typing into a note of the real program as a user does, on an X server of the test's own.
#include "AppProcess.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <gtest/gtest.h>

namespace tirn::test {

// The program's main window once it is on screen, focused: its X id, or nothing.
inline std::optional<QString> focusedMainWindow(const PrivateDisplay& display)
{
    using namespace std::chrono_literals;
    const std::optional<QString> found =
        display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--class"), QStringLiteral("tirn")});
    if (!found || found->isEmpty())
        return std::nullopt;
    const QString window = found->split(QLatin1Char('\n')).constFirst();
    if (!display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}))
        return std::nullopt;
    spinFor(scaled(300ms));
    return window;
}

// The real program started on `display`: its main window once the start-up has ended and the
// window is on screen, focused; nothing otherwise.
inline std::optional<QString> startFocused(AppProcess& app, const PrivateDisplay& display)
{
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.start();
    if (!app.waitForLogLine(QStringLiteral("APP démarrage — terminé")))
        return std::nullopt;
    return focusedMainWindow(display);
}

// The real program started on `display`, and the first window it shows under the title "Tirn"
// (the one that says why a launch ends, before any main window): its X id, or nothing.
inline std::optional<QString> startShowingAWindow(AppProcess& app, const PrivateDisplay& display)
{
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.start();
    const std::optional<QString> shown =
        display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Tirn$")});
    if (!shown || shown->isEmpty())
        return std::nullopt;
    return shown->split(QLatin1Char('\n')).constFirst();
}

// A note the program's store holds when it starts.
inline void storeANote(const QString& title, const QString& content)
{
    auto store = ModelStore::makeLegacyContainer();
    ASSERT_TRUE(store.has_value());
    (*store)->mainContext().insert(std::make_shared<Note>(title, content, false));
    ASSERT_TRUE((*store)->mainContext().save().has_value());
}

// A click into the text of the note the window shows, then `words` typed there.
inline bool typeIntoTheNote(const PrivateDisplay& display, const QString& window, const QString& words)
{
    using namespace std::chrono_literals;
    if (!display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("760"),
                          QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")}))
        return false;
    spinFor(scaled(200ms));
    return display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), words}).has_value();
}

// A click on the first note of the notes page's list, which opens it in the editor and gives
// the list the keyboard.
inline bool clickTheFirstNote(const PrivateDisplay& display, const QString& window)
{
    using namespace std::chrono_literals;
    if (!display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("258"),
                          QStringLiteral("77"), QStringLiteral("click"), QStringLiteral("1")}))
        return false;
    spinFor(scaled(200ms));
    return true;
}

// The notes page (Ctrl+3), and the first note of its list opened in the editor.
inline bool openTheFirstNote(const PrivateDisplay& display, const QString& window)
{
    using namespace std::chrono_literals;
    if (!display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+3")}))
        return false;
    spinFor(500ms);
    if (!clickTheFirstNote(display, window))
        return false;
    spinFor(300ms);
    return true;
}

// "Supprimer cette note" in the editor's bar, then "Supprimer" in the box that asks.
inline bool deleteTheOpenNote(const PrivateDisplay& display, const QString& window)
{
    using namespace std::chrono_literals;
    if (!display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("1058"),
                          QStringLiteral("48"), QStringLiteral("click"), QStringLiteral("1")}))
        return false;
    spinFor(scaled(700ms));
    return display.xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("space")}).has_value();
}

// One click on "Historique" in the sidebar: the notes page, and its editor, are left.
inline bool clickHistory(const PrivateDisplay& display, const QString& window)
{
    return display
        .xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("73"),
                  QStringLiteral("76"), QStringLiteral("click"), QStringLiteral("1")})
        .has_value();
}

// What the clipboard of `display` holds as text.
inline QString clipboardText(const PrivateDisplay& display)
{
    return PrivateDisplay::runOn(display.name(), QStringLiteral("xclip"),
                                 {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")})
        .value_or(QString());
}

// What the field with the keyboard shows, copied as a user copies it (the field's whole text
// selected, then copied); the selection is then let go, the cursor at the end of the text.
inline QString copiedFromTheFocusedField(const PrivateDisplay& display)
{
    using namespace std::chrono_literals;
    (void)PrivateDisplay::runOn(
        display.name(), QStringLiteral("xclip"),
        {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("/dev/null")});
    if (!display.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a"),
                          QStringLiteral("ctrl+c")}))
        return {};
    QString copied;
    spinUntil(
        [&] {
            copied = clipboardText(display);
            return !copied.isEmpty();
        },
        scaled(3s));
    (void)display.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+End")});
    spinFor(scaled(100ms));
    return copied;
}

// A key pressed on `display`, modifiers held by no one.
inline bool pressKey(const PrivateDisplay& display, const QString& key)
{
    using namespace std::chrono_literals;
    const bool pressed = display.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key}).has_value();
    spinFor(scaled(200ms));
    return pressed;
}

// A note as the editor shows it.
struct ShownNote {
    QString text;
    QString title;
};

// The first note of the notes page opened in the editor, its text and its title read from the
// window (empty when they could not be); the keyboard is left at the end of the text.
inline ShownNote openAndReadTheNote(const PrivateDisplay& display, const QString& window)
{
    using namespace std::chrono_literals;
    ShownNote shown;
    if (!openTheFirstNote(display, window))
        return shown;
    // Into the text, then back to the title before it, then into the text again.
    (void)display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("760"),
                           QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
    spinFor(scaled(200ms));
    shown.text = copiedFromTheFocusedField(display);
    (void)pressKey(display, QStringLiteral("shift+Tab"));
    shown.title = copiedFromTheFocusedField(display);
    (void)pressKey(display, QStringLiteral("Tab"));
    (void)pressKey(display, QStringLiteral("ctrl+End"));
    return shown;
}

// With the keyboard in the note's text: `text` typed at its end, then `title` at the end of the
// title; in the journal's file a moment later.
inline bool typeIntoTextAndTitle(const PrivateDisplay& display, const QString& text, const QString& title)
{
    using namespace std::chrono_literals;
    const bool typed =
        display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text}).has_value()
        && pressKey(display, QStringLiteral("shift+Tab")) && pressKey(display, QStringLiteral("End"))
        && display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), title}).has_value();
    spinFor(scaled(1s));
    return typed;
}

} // namespace tirn::test

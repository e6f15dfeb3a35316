// The window's "Dictée" menu names the combinations the global shortcuts really have.
#include "dictation/DictationShortcuts.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyCombination.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace tirn {

namespace {
// Portable text reads the same in every locale, and its "Meta" is the Super key on Linux.
QKeySequence seq(const char* text)
{
    return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::PortableText);
}
} // namespace

TEST(MenuShortcuts, TheDictationMenuNamesTheGlobalCombinationsAndFollowsAChange)
{
    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    app->presentScenes();
    MainWindow* window = app->mainWindow();
    ASSERT_NE(window, nullptr);
    // The defaults, before anything is changed.
    EXPECT_EQ(window->dictateAction()->shortcut(), seq("Meta+Alt+D"));
    EXPECT_EQ(window->correctAction()->shortcut(), seq("Meta+Alt+T"));

    GlobalShortcuts& shortcuts = GlobalShortcuts::shared();
    // Changed through the shared object, not the window. The menu is read on the next line without
    // running the event loop, so it has to follow at once.
    shortcuts.setCombination(DictationShortcuts::toggleDictation,
                             KeyCombination::fromString(QStringLiteral("Ctrl+Shift+F5")));
    EXPECT_EQ(window->dictateAction()->shortcut(), seq("Ctrl+Shift+F5"));
    EXPECT_EQ(window->correctAction()->shortcut(), seq("Meta+Alt+T"));
    // No combination at all: the menu entry must lose its shortcut rather than keep the last one.
    shortcuts.setCombination(DictationShortcuts::transformSelection, std::nullopt);
    EXPECT_TRUE(window->correctAction()->shortcut().isEmpty());
    // Resets this one only; the toggle keeps Ctrl+Shift+F5, which the reopened window is checked
    // against.
    shortcuts.resetToDefault(DictationShortcuts::transformSelection);
    EXPECT_EQ(window->correctAction()->shortcut(), seq("Meta+Alt+T"));

    // A window opened after the change names the combination of the moment.
    window->close();
    // The test runs no event loop, so deletions put off with `deleteLater` are delivered by hand.
    // `window` must not be used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindow* reopened = app->showMainWindow();
    EXPECT_EQ(reopened->dictateAction()->shortcut(), seq("Ctrl+Shift+F5"));
}

} // namespace tirn

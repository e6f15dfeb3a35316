#pragma once

// A test over the whole application on the session's X server: started with its real store
// in the test's folders, its main window on screen and active.
#include "support/Await.h"
#include "ui/common/MarkdownTextView.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TirnApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QUuid>

#include <gtest/gtest.h>

namespace tirn::test {

// The message box on screen, if any.
inline QMessageBox* shownMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

class RunningAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        auto started = TirnApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        app->presentScenes();
        window = app->mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, 5s));
        root = window->rootView();
    }

    void TearDown() override { app.reset(); }

    // Shows a section of the main window as the sidebar would, and returns its page.
    template <class Page>
    Page* showPage(SidebarSection section)
    {
        using namespace std::chrono_literals;
        MainNavigation::shared().setSelection(section);
        EXPECT_TRUE(spinUntil([&] { return root->shownSection() == section; }, 5s));
        spinFor(150ms);
        return qobject_cast<Page*>(root->currentPage());
    }

    // The notes page on screen with the note `id` open, the keyboard at the end of its text:
    // that text, or null when it did not come.
    QPlainTextEdit* openNoteAtItsEnd(const QUuid& id)
    {
        using namespace std::chrono_literals;
        auto* notes = showPage<NotesView>(SidebarSection::notes);
        if (!notes)
            return nullptr;
        window->activateWindow();
        notes->select(id);
        if (!notes->editor())
            return nullptr;
        QPlainTextEdit* text = notes->editor()->textView()->textEdit();
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        return spinUntil([&] { return text->hasFocus(); }, 5s) ? text : nullptr;
    }

    // The settings window on screen, every block of its form made; null when it did not come.
    SettingsWindow* showSettingsWhole()
    {
        using namespace std::chrono_literals;
        TirnApp::showSettings();
        SettingsWindow* settings = app->settingsWindow();
        if (!settings || !spinUntil([&] { return settings->isVisible(); }, 5s))
            return nullptr;
        auto* view = settings->findChild<SettingsView*>();
        if (!view || !spinUntil([&] { return view->isWhole(); }, 5s))
            return nullptr;
        return settings;
    }

    std::unique_ptr<TirnApp> app;
    MainWindow* window = nullptr;
    RootView* root = nullptr;
};

} // namespace tirn::test

#pragma once

// The running application with what a user has after a few minutes with it (`UserRecords`),
// shown at the main window's first size and at its smallest, its pages with their item open.
#include "RunningAppTest.h"
#include "UserRecords.h"
#include "ui/history/HistoryView.h"
#include "ui/history/TranscriptionDetailPane.h"
#include "ui/history/TransformResultDialog.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeEditor.h"
#include "ui/modes/PowerModeView.h"
#include "ui/notes/NoteAssistantPanel.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/prompts/PromptsView.h"

#include <QDialog>
#include <QPointer>

#include <functional>

#include <gtest/gtest.h>

namespace tirn::test {

class UserRecordsAppTest : public RunningAppTest {
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(records.insertInto(app->mainContext()));
    }

    void TearDown() override
    {
        MainNavigation::shared().setSelection(SidebarSection::dictation);
        RunningAppTest::TearDown();
    }

    // The window's first size, then its smallest.
    std::vector<std::pair<const char*, QSize>> sizes() const
    {
        return {{"1080x700", QSize(1080, 700)},
                {"smallest", window->minimumSizeHint().expandedTo(window->minimumSize())}};
    }

    void resizeWindow(QWidget* w, QSize size)
    {
        using namespace std::chrono_literals;
        w->resize(size);
        ASSERT_TRUE(spinUntil([&] { return w->size() == size.expandedTo(w->minimumSize()); }, 5s))
            << w->size().width() << "x" << w->size().height();
        letLayoutsSettle();
    }

    static void letLayoutsSettle()
    {
        using namespace std::chrono_literals;
        spinFor(250ms);
    }

    // The section on screen; a page with a list shows its item's editor, as a user has it.
    void show(SidebarSection section)
    {
        using namespace std::chrono_literals;
        MainNavigation::shared().setSelection(section);
        ASSERT_TRUE(spinUntil([&] { return root->shownSection() == section; }, 5s));
        if (auto* history = qobject_cast<HistoryView*>(root->currentPage())) {
            history->select(records.dictation->id);
            ASSERT_NE(history->detailPane(), nullptr);
        } else if (auto* notes = qobject_cast<NotesView*>(root->currentPage())) {
            notes->select(records.note->id);
            ASSERT_NE(notes->editor(), nullptr);
        } else if (auto* modes = qobject_cast<ModesView*>(root->currentPage())) {
            modes->select(records.mode->id);
            ASSERT_NE(modes->editor(), nullptr);
        } else if (auto* prompts = qobject_cast<PromptsView*>(root->currentPage())) {
            prompts->select(records.prompt->id);
            ASSERT_NE(prompts->editor(), nullptr);
        } else if (auto* form = qobject_cast<SettingsView*>(root->currentPage())) {
            // Its last blocks come just after it shows.
            ASSERT_TRUE(spinUntil([&] { return form->isWhole(); }, 5s));
        }
        letLayoutsSettle();
    }

    // Each sheet the pages of the main window open, one at a time, on screen: handed to `check`
    // with its name ("note-assistant", "prompt-assistant", "prompt-trash", "power-mode-editor",
    // and a rewrite's result, "rewrite", and a failed one, "rewrite-failed"), then closed.
    void forEachSheet(const std::function<void(QDialog* sheet, const QString& name)>& check)
    {
        using namespace std::chrono_literals;
        const auto present = [&](QDialog* opened, const QString& name) {
            QPointer<QDialog> sheet = opened;
            ASSERT_NE(sheet, nullptr) << qPrintable(name);
            ASSERT_TRUE(spinUntil([&] { return sheet->isVisible(); }, 5s)) << qPrintable(name);
            check(sheet, name);
            if (sheet)
                sheet->close();
            letLayoutsSettle();
        };
        show(SidebarSection::notes);
        auto* notes = qobject_cast<NotesView*>(root->currentPage());
        ASSERT_NE(notes, nullptr);
        notes->editor()->openAssistant();
        present(notes->editor()->assistant(), QStringLiteral("note-assistant"));

        show(SidebarSection::prompts);
        auto* prompts = qobject_cast<PromptsView*>(root->currentPage());
        ASSERT_NE(prompts, nullptr);
        present(prompts->showAssistant(), QStringLiteral("prompt-assistant"));
        present(prompts->showTrash(), QStringLiteral("prompt-trash"));

        show(SidebarSection::powerMode);
        auto* powerModes = qobject_cast<PowerModeView*>(root->currentPage());
        ASSERT_NE(powerModes, nullptr);
        powerModes->editMode(records.mode->id);
        QPointer<PowerModeEditor> powerMode = powerModes->editor();
        present(powerMode, QStringLiteral("power-mode-editor"));
        ASSERT_TRUE(spinUntil([&] { return powerMode.isNull(); }, 5s));

        // A rewrite's result, and a failed one, over the dictation they came from.
        show(SidebarSection::history);
        auto* history = qobject_cast<HistoryView*>(root->currentPage());
        ASSERT_NE(history, nullptr);
        for (const bool failed : {false, true}) {
            DictationTransformer::Outcome outcome{
                records.dictation->id,
                failed ? QStringLiteral("Impossible de joindre le fournisseur d'IA pour l'instant.")
                       : QStringLiteral("Un, deux, trois, quatre, cinq, six, sept."),
                failed};
            QPointer<TransformResultDialog> result = new TransformResultDialog(outcome, nullptr, history->detailPane());
            result->open();
            present(result, failed ? QStringLiteral("rewrite-failed") : QStringLiteral("rewrite"));
            ASSERT_TRUE(spinUntil([&] { return result.isNull(); }, 5s));
        }
    }

    UserRecords records;
};

} // namespace tirn::test

// What a screen reader reads, over the accessibility bus, of every page of the main window,
// every sheet and the settings window of the running program, at the main window's first size
// and at its smallest, and of the recording overlay in each state: every control is named by
// what it does or holds, never left without a name, never named by the symbol or the
// punctuation mark it draws ("square.grid.2x2", "✕", "+"), never given another control's
// name in the same window; each row of a list is named by its item.
#include "AccessibleNameFaults.h"
#include "AtspiTree.h"
#include "base/SettingsSuite.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationController.h"
#include "model/LearningSuggestion.h"
#include "phonelink/HelperPairedPhone.h"
#include "ui/common/FileDialogs.h"
#include "ui/common/FolderListModel.h"
#include "ui/history/DictionaryView.h"
#include "ui/history/HistoryView.h"
#include "ui/history/TranscriptionDetailPane.h"
#include "ui/history/TransformResultDialog.h"
#include "ui/modes/ModeEditor.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeEditor.h"
#include "ui/modes/PowerModeView.h"
#include "ui/notes/NoteAssistantPanel.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"
#include "ui/prompts/PromptsView.h"
#include "ui/releasenotes/WhatsNewView.h"
#include "ui/settings/KeyBackupSection.h"
#include "ui/settings/KeyBackupSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/SettingsWindow.h"
#include "ui_x11/UserRecordsAppTest.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTreeView>

#include <memory>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

class AccessibilityTreeX11Test : public test::UserRecordsAppTest {
protected:
    void SetUp() override
    {
        // Two paired phones, from earlier runs.
        QList<HelperPairedPhone> phones;
        for (const char* name : {"Téléphone de Léa", "Tablette de Léa"})
            phones.append(
                HelperPairedPhone{QStringLiteral("phone-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                  QString::fromUtf8(name), QDateTime::currentDateTimeUtc(), std::nullopt});
        SettingsSuite::standard().setData(QStringLiteral("tirn.mac.helper.phones"),
                                          HelperPairedPhone::encodeList(phones));
        UserRecordsAppTest::SetUp();
        if (HasFatalFailure())
            return;
        // Rows that repeat their buttons: two suggestions to answer, two prompts in the trash.
        for (const char* term : {"Saint-Denis", "Amélie"}) {
            auto suggestion = std::make_shared<LearningSuggestion>();
            suggestion->title = QStringLiteral("Nom propre : ") + QString::fromUtf8(term);
            suggestion->statusRaw = QStringLiteral("pending");
            suggestion->kindRaw = QStringLiteral("newEntry");
            suggestion->suggestedTerm = QString::fromUtf8(term);
            suggestion->rationale = QStringLiteral("Corrigé trois fois dans tes dictées récentes.");
            app->mainContext().insert(suggestion);
        }
        for (const char* name : {"Ancien courriel", "Ancien résumé"}) {
            auto trashed = std::make_shared<PromptPreset>(QString::fromUtf8(name), QStringLiteral("Réécris."), 9);
            trashed->isTrashed = true;
            trashed->trashedAt = QDateTime::currentDateTimeUtc();
            app->mainContext().insert(trashed);
        }
        // A dictation with a category, so that the history shows its filter chips.
        records.dictation->categoryRaw = QStringLiteral("email");
        ASSERT_TRUE(app->mainContext().save());
        // A dictation just made, which the home page shows.
        auto plain = std::make_shared<TranscriptionMode>(QStringLiteral("Normal"));
        app->mainContext().insert(plain);
        ASSERT_TRUE(app->mainContext().save());
        test::await(app->dictation().process(std::nullopt, QStringLiteral("Un deux trois."), plain, &app->mainContext(),
                                             false, false, 1.0));
        ASSERT_EQ(app->dictation().lastText(), QStringLiteral("Un deux trois."));
        // Power mode rules, whose rows repeat the same buttons.
        AppModeTriggers& triggers = AppModeTriggers::shared();
        triggers.table.insert(QStringLiteral("org.gnome.TextEditor"), AppModeTriggers::modeIDString(records.mode->id));
        triggers.setURLTrigger(QStringLiteral("mail.example.com"), records.mode->id);
        triggers.setURLTrigger(QStringLiteral("docs.example.com"), records.mode->id);
        triggers.save();
        // The dictation's return to rest, which hides the overlay.
        ASSERT_TRUE(test::spinUntil([&] { return app->dictation().state() == RecordingState::idle; }, 5s));
    }

    void TearDown() override
    {
        RecorderHUD::shared().hide();
        UserRecordsAppTest::TearDown();
    }

    // The section on screen with its item open; the dictionary with an entry of its own.
    void showWithItem(SidebarSection section)
    {
        show(section);
        if (auto* dictionary = qobject_cast<DictionaryView*>(root->currentPage())) {
            dictionary->addEntry();
            letLayoutsSettle();
        }
    }

    // The faults a screen reader finds in `top`'s window.
    void expectNamed(QWidget* top, const QString& what)
    {
        ASSERT_NE(top, nullptr) << qPrintable(what);
        ASSERT_TRUE(test::spinUntil([&] { return top->isVisible(); }, 5s)) << qPrintable(what);
        test::spinFor(150ms);
        QString problem;
        const std::vector<test::AtspiNode> nodes =
            test::readAccessibleTree(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()), &problem);
        ASSERT_FALSE(nodes.empty()) << qPrintable(what) << ": " << qPrintable(problem);
        const QStringList faults = test::accessibleNameFaults(nodes);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(what) << " at " << top->width() << "x" << top->height() << ":\n"
                                      << qPrintable(faults.join(QLatin1Char('\n')));
    }

    // Every page, at one size of the window: a search shown, and the symbol grid unfolded.
    void expectEveryPageNamed(QSize size)
    {
        resizeWindow(window, size);
        for (const SidebarSection section : sidebar_section::allCases()) {
            showWithItem(section);
            expectNamed(window, sidebar_section::rawValue(section));
        }
        // What a search shows: the field's own button that empties it, beside the symbol.
        for (const SidebarSection section :
             {SidebarSection::history, SidebarSection::notes, SidebarSection::dictionary}) {
            showWithItem(section);
            auto* search = root->currentPage()->findChild<QLineEdit*>();
            ASSERT_NE(search, nullptr);
            search->setText(QStringLiteral("Un"));
            test::spinFor(250ms);
            expectNamed(window, sidebar_section::rawValue(section) + QStringLiteral(" with a search"));
        }
        // The mode editor's grid of symbols, unfolded.
        show(SidebarSection::modes);
        auto* modes = qobject_cast<ModesView*>(root->currentPage());
        ASSERT_NE(modes, nullptr);
        ASSERT_NE(modes->editor(), nullptr);
        modes->editor()->setIconGridExpanded(true);
        test::spinFor(250ms);
        expectNamed(window, QStringLiteral("the symbol grid"));
    }
};

} // namespace

TEST_F(AccessibilityTreeX11Test, EveryControlIsNamedByWhatItDoesOnEveryPageAtTheFirstSize)
{
    expectEveryPageNamed(sizes().front().second);
}

TEST_F(AccessibilityTreeX11Test, EveryControlIsNamedByWhatItDoesOnEveryPageAtTheSmallestSize)
{
    expectEveryPageNamed(sizes().back().second);
}

TEST_F(AccessibilityTreeX11Test, EveryControlIsNamedInEverySheet)
{
    for (const auto& [name, size] : sizes()) {
        resizeWindow(window, size);
        forEachSheet([&](QDialog* sheet, const QString& sheetName) { expectNamed(sheet, sheetName); });
    }
}

TEST_F(AccessibilityTreeX11Test, EveryControlIsNamedInTheSettingsWindowAndItsSheets)
{
    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    auto* view = settings->findChild<SettingsView*>();
    auto* keys = settings->findChild<KeyBackupSection*>();
    ASSERT_NE(keys, nullptr);
    for (const QSize size : {settings->size(), settings->minimumSize()}) {
        resizeWindow(settings, size);
        expectNamed(settings, QStringLiteral("the settings window"));
        for (const auto& [kind, name] :
             {std::pair{KeyBackupSheet::Kind::restore, QStringLiteral("the key restore sheet")},
              std::pair{KeyBackupSheet::Kind::backUp, QStringLiteral("the key backup sheet")},
              std::pair{KeyBackupSheet::Kind::changePassword, QStringLiteral("the key password sheet")}}) {
            QPointer<KeyBackupSheet> sheet = keys->openSheet(kind);
            expectNamed(sheet, name);
            sheet->reject();
            ASSERT_TRUE(test::spinUntil([&] { return sheet.isNull(); }, 5s));
        }
        view->showWhatsNew();
        auto* whatsNew = settings->findChild<WhatsNewSheet*>();
        expectNamed(whatsNew, QStringLiteral("the release notes"));
        if (whatsNew)
            whatsNew->close();
        test::spinFor(250ms);
    }
}

TEST_F(AccessibilityTreeX11Test, EveryControlIsNamedInTheFileWindows)
{
    const QString folder = QDir::home().filePath(QStringLiteral("documents"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sous-dossier")));
    QFile(QDir(folder).filePath(QStringLiteral("sauvegarde.json"))).open(QIODevice::WriteOnly);
    for (const auto& [purpose, name] :
         {std::pair{FileWindow::Purpose::openFile, QStringLiteral("the open window")},
          std::pair{FileWindow::Purpose::saveFile, QStringLiteral("the save window")},
          std::pair{FileWindow::Purpose::chooseFolder, QStringLiteral("the folder window")}}) {
        std::unique_ptr<FileWindow> files(
            FileDialogs::make(window, QStringLiteral("Fichiers"), purpose, folder, QStringLiteral("JSON (*.json)")));
        files->open();
        ASSERT_TRUE(test::spinUntil([&] { return files->rows()->rowCount() > 0; }, 10s)) << qPrintable(name);
        files->list()->setCurrentIndex(files->rows()->index(0, 0));
        expectNamed(files.get(), name);
        files->reject();
    }
}

TEST_F(AccessibilityTreeX11Test, TheOverlaysButtonsAreNamedByWhatTheyDoInEveryState)
{
    RecorderHUD& hud = RecorderHUD::shared();
    hud.show();
    RecorderHUDPanel* panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(hud.view(), nullptr);
    for (const RecordingState state :
         {RecordingState::idle, RecordingState::preparing, RecordingState::recording, RecordingState::transcribing,
          RecordingState::enhancing, RecordingState::finished}) {
        hud.view()->setState(state);
        test::spinFor(100ms);
        expectNamed(panel, QStringLiteral("the overlay in state %1").arg(int(state)));
    }
}

} // namespace tirn

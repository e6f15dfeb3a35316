// What a screen reader finds on every page of the main window, in the settings window and in
// the recording overlay of the running program, on the session's real X server: each control
// is named by what it does, never by the symbol it draws ("square.grid.2x2") and never left
// without a name, and each row of a list by its item.
#include "RunningAppTest.h"
#include "UserRecords.h"
#include "ui/common/SymbolIcons.h"
#include "ui/history/HistoryView.h"
#include "ui/modes/ModeEditor.h"
#include "ui/modes/ModesView.h"
#include "ui/notes/NotesView.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"
#include "ui/prompts/PromptsView.h"
#include "ui/shell/SettingsWindow.h"

#include <QAccessible>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Walks the accessibility tree that Qt exposes inside the test's own process and gathers a line of
// text for each control or row whose name is empty or looks like a symbol's. The tests bring a
// page, window or overlay state on screen, let it settle, and expect that list to be empty. The
// fixture inserts one set of records whose ids select an item on the pages that have an editor,
// and it resets the shared overlay and navigation afterwards.
bool namedBySymbol(const QString& name)
{
    // Needs at least two lowercase parts joined by dots: "square.grid.2x2" matches, "Copier" does
    // not. A symbol of a single word has no dot, so only the lookup in SymbolIcons can catch it.
    static const QRegularExpression dotted(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)+$"));
    return dotted.match(name).hasMatch() || SymbolIcons::knows(name);
}

// Roles that the user acts on and that must therefore have a name. A role left out is not checked
// itself, but its children still are.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

bool isRow(QAccessible::Role role)
{
    return role == QAccessible::ListItem || role == QAccessible::TreeItem || role == QAccessible::Row
        || role == QAccessible::Cell;
}

QString describe(QAccessibleInterface* node)
{
    // Can be null, as an accessible item need not have a QObject behind it; the text then says
    // "item" and gives no place.
    QObject* object = node->object();
    QString where;
    // Climbs from the object itself to the nearest one with an object name, which is what lets a
    // maintainer find the widget in the code.
    for (QObject* o = object; o && where.size() < 200; o = o->parent())
        if (!o->objectName().isEmpty()) {
            where = o->objectName();
            break;
        }
    // The role is printed in hexadecimal, so a button (0x2b) reads "2b". Passing all the texts in
    // one `arg` call keeps a "%1" inside a name from being replaced.
    return QStringLiteral("%1 « %2 » (%3 in %4)")
        .arg(QString::number(int(node->role()), 16), node->text(QAccessible::Name),
             object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("item"), where);
}

// Every shown node under `root`, as a screen reader walks them.
void walk(QAccessibleInterface* node, QStringList& faults, int depth = 0)
{
    // A hidden node ends its whole branch, since a reader does not meet what is below it. The
    // depth limit stops a tree that loops back on itself.
    if (!node || !node->isValid() || node->state().invisible || depth > 60)
        return;
    const QAccessible::Role role = node->role();
    const QString name = node->text(QAccessible::Name).trimmed();
    if (isControl(role) || isRow(role)) {
        // The name was trimmed, so one made of spaces counts as missing. A node gives one fault at
        // most.
        if (name.isEmpty())
            faults << QStringLiteral("unnamed: ") + describe(node);
        else if (namedBySymbol(name))
            faults << QStringLiteral("named by its symbol: ") + describe(node);
    }
    // Goes on below controls and rows too, so a button inside a list row is checked in its own
    // right.
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), faults, depth + 1);
}

// An empty list also comes from a null or invisible `top`, so have the window on screen before
// calling this.
QStringList faultsIn(QWidget* top)
{
    QStringList faults;
    walk(QAccessible::queryAccessibleInterface(top), faults);
    return faults;
}

class AccessibilityTreeX11Test : public test::RunningAppTest {
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        // A fatal failure in the base SetUp returns only from there; without this test the next
        // line would use an `app` that may not be ready.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(records.insertInto(app->mainContext()));
    }

    void TearDown() override
    {
        // Both objects are shared by the whole process, so a state left here would carry over into
        // the next test.
        RecorderHUD::shared().hide();
        MainNavigation::shared().setSelection(SidebarSection::dictation);
        RunningAppTest::TearDown();
    }

    test::UserRecords records;
};

} // namespace

TEST_F(AccessibilityTreeX11Test, EveryControlIsNamedByWhatItDoesOnEveryPage)
{
    for (const SidebarSection section : sidebar_section::allCases()) {
        MainNavigation::shared().setSelection(section);
        // The page is cast and used just below, so the switch must have happened first.
        ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == section; }, 5s));
        // Pages with a list show an item in their editor, as a user has them.
        if (auto* history = qobject_cast<HistoryView*>(root->currentPage()))
            history->select(records.dictation->id);
        else if (auto* notes = qobject_cast<NotesView*>(root->currentPage()))
            notes->select(records.note->id);
        else if (auto* modes = qobject_cast<ModesView*>(root->currentPage()))
            modes->select(records.mode->id);
        else if (auto* prompts = qobject_cast<PromptsView*>(root->currentPage()))
            prompts->select(records.prompt->id);
        test::spinFor(250ms);
        // Checked with EXPECT, so one run reports the faults of every section and not just the
        // first.
        const QStringList faults = faultsIn(window);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(sidebar_section::rawValue(section)) << ":\n"
                                      << qPrintable(faults.join(QLatin1Char('\n')));
    }
    // The mode editor's grid of symbols, unfolded.
    MainNavigation::shared().setSelection(SidebarSection::modes);
    ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == SidebarSection::modes; }, 5s));
    auto* modes = qobject_cast<ModesView*>(root->currentPage());
    ASSERT_NE(modes, nullptr);
    modes->select(records.mode->id);
    // The editor is there only once a mode is selected, and the grid is unfolded through it.
    ASSERT_NE(modes->editor(), nullptr);
    modes->editor()->setIconGridExpanded(true);
    test::spinFor(250ms);
    const QStringList grid = faultsIn(window);
    EXPECT_TRUE(grid.isEmpty()) << "the symbol grid:\n" << qPrintable(grid.join(QLatin1Char('\n')));

    TirnApp::showSettings();
    // Fetched after `showSettings()`, then awaited on screen, because the walk skips invisible
    // nodes.
    SettingsWindow* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return settings->isVisible(); }, 5s));
    test::spinFor(250ms);
    const QStringList inSettings = faultsIn(settings);
    EXPECT_TRUE(inSettings.isEmpty()) << "the settings window:\n" << qPrintable(inSettings.join(QLatin1Char('\n')));
}

TEST_F(AccessibilityTreeX11Test, TheOverlaysButtonsAreNamedByWhatTheyDoInEveryState)
{
    RecorderHUD& hud = RecorderHUD::shared();
    // Shown before the panel and view are fetched, and kept visible so that the walk sees its
    // buttons.
    hud.show();
    RecorderHUDPanel* panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(hud.view(), nullptr);
    for (const RecordingState state :
         {RecordingState::idle, RecordingState::preparing, RecordingState::recording, RecordingState::transcribing,
          RecordingState::enhancing, RecordingState::finished}) {
        // Sets the view's state directly, so each one is reached without recording or transcribing
        // anything.
        hud.view()->setState(state);
        test::spinFor(100ms);
        const QStringList faults = faultsIn(panel);
        EXPECT_TRUE(faults.isEmpty()) << "state " << int(state) << ":\n" << qPrintable(faults.join(QLatin1Char('\n')));
    }
}

} // namespace tirn

// What a screen reader hears as the keyboard goes through the running program, heard as Orca
// hears it, through the accessibility bus, with real key presses on the session's X server:
// every picker is read by its label, then its choice (the text it shows), when the keyboard
// comes to it and each time the choice changes; a search field comes as a named field with its placeholder for a
// description; a new note, from Ctrl+N or its button, takes the keyboard in its title once on
// screen, and the reader is told that it was made.
#include "AtspiEvents.h"
#include "AtspiTree.h"
#include "dictation/AppModeTriggers.h"
#include "model/TranscriptionMode.h"
#include "support/Xdotool.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/settings/GeneralSection.h"
#include "ui/shell/SettingsWindow.h"
#include "ui_x11/UserRecordsAppTest.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kFocused = QStringLiteral("object:state-changed:focused");
const QString kNameChanged = QStringLiteral("object:property-change:accessible-name");
const QString kShowing = QStringLiteral("object:state-changed:showing");

// The picker of that name (any, when empty) `top` shows, once the page's rebuilds are over.
QComboBox* shownPicker(QWidget* top, const QString& name = {})
{
    test::spinFor(200ms);
    for (QComboBox* picker : top->findChildren<QComboBox*>(name))
        if (picker->isVisible())
            return picker;
    return nullptr;
}

// The node of the combo box `picker` among `nodes`, found by its place on screen.
const test::AtspiNode* pickerNode(const std::vector<test::AtspiNode>& nodes, const QComboBox* picker)
{
    const QRect onScreen(picker->mapToGlobal(QPoint(0, 0)), picker->size());
    for (const test::AtspiNode& node : nodes)
        if (node.role == QLatin1String("combo box") && node.extents == onScreen && node.has("showing"))
            return &node;
    return nullptr;
}

class KeyboardUnderAReaderX11Test : public test::UserRecordsAppTest {
protected:
    void SetUp() override
    {
        UserRecordsAppTest::SetUp();
        if (HasFatalFailure())
            return;
        // A second mode, so that the mode pickers have a choice to move to, and a power mode
        // rule, whose row has a picker of its own.
        app->mainContext().insert(std::make_shared<TranscriptionMode>(QStringLiteral("Normal")));
        ASSERT_TRUE(app->mainContext().save());
        AppModeTriggers& triggers = AppModeTriggers::shared();
        triggers.table.insert(QStringLiteral("org.gnome.TextEditor"), AppModeTriggers::modeIDString(records.mode->id));
        triggers.save();
        QString problem;
        ASSERT_TRUE(events.start(window, &problem)) << qPrintable(problem);
    }

    // Tab pressed until `target` has the keyboard, as a user walks to it.
    void tabTo(QWidget* target, const QString& what)
    {
        ASSERT_NE(target, nullptr) << qPrintable(what);
        for (int i = 0; i < 80 && QApplication::focusWidget() != target; ++i) {
            QWidget* before = QApplication::focusWidget();
            ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Tab")));
            test::spinUntil([&] { return QApplication::focusWidget() != before; }, 500ms);
        }
        ASSERT_EQ(QApplication::focusWidget(), target) << qPrintable(what) << " is never reached with Tab";
    }

    // Every picker `top` shows is read by a label, then by its choice, whole.
    void expectPickersRead(QWidget* top, const QString& what)
    {
        test::spinFor(150ms);
        QString problem;
        const std::vector<test::AtspiNode> nodes =
            test::readAccessibleTree(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()), &problem);
        ASSERT_FALSE(nodes.empty()) << qPrintable(what) << ": " << qPrintable(problem);
        for (QComboBox* picker : top->findChildren<QComboBox*>()) {
            if (!picker->isVisible())
                continue;
            const test::AtspiNode* node = pickerNode(nodes, picker);
            ASSERT_NE(node, nullptr) << qPrintable(what) << ": no node for the picker showing « "
                                     << qPrintable(picker->currentText()) << " »";
            EXPECT_FALSE(node->labels.join(QString()).trimmed().isEmpty())
                << qPrintable(what) << ": the picker showing « " << qPrintable(picker->currentText())
                << " » says nothing of what it is for";
            EXPECT_EQ(node->name.trimmed(), picker->currentText().trimmed())
                << qPrintable(what) << ": the picker labelled « " << qPrintable(node->labels.join(QLatin1Char(' ')))
                << " » is not read by its choice";
            // Where Orca reads a picker's value.
            EXPECT_EQ(node->text, picker->currentText())
                << qPrintable(what) << ": the picker labelled « " << qPrintable(node->labels.join(QLatin1Char(' ')))
                << " » does not show its choice as its text";
        }
    }

    // The keyboard comes to `picker`, which is read as `label` and its choice; Down changes the
    // choice, which is read again.
    void expectPickerFollowed(QWidget* top, QComboBox* shown, const QString& label)
    {
        const QPointer<QComboBox> picker = shown;
        ASSERT_NE(picker, nullptr) << qPrintable(label);
        const qsizetype from = qsizetype(events.events().size());
        ASSERT_NO_FATAL_FAILURE(tabTo(picker, label));
        const QString first = picker->currentText();
        const QString objectName = picker->objectName();
        EXPECT_TRUE(test::spinUntil(
            [&] { return events.find(from, kFocused, 1, QStringLiteral("combo box"), first) >= 0; }, 5s))
            << qPrintable(label) << ": the focus on « " << qPrintable(first) << " » is not heard:\n"
            << qPrintable(events.describe(from));
        QString problem;
        const std::vector<test::AtspiNode> nodes =
            test::readAccessibleTree(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()), &problem);
        const test::AtspiNode* node = pickerNode(nodes, picker);
        ASSERT_NE(node, nullptr) << qPrintable(label) << ": " << qPrintable(problem);
        EXPECT_EQ(node->labels, QStringList{label});
        EXPECT_EQ(node->spokenName(), label + QLatin1Char(' ') + first.trimmed());

        const qsizetype changed = qsizetype(events.events().size());
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
        // The keyboard stays on that picker, or on the one its page built again in its place.
        const auto focusedPicker = [] { return qobject_cast<QComboBox*>(QApplication::focusWidget()); };
        ASSERT_TRUE(test::spinUntil([&] { return focusedPicker() && focusedPicker()->currentText() != first; }, 3s))
            << qPrintable(label) << ": the keyboard left the picker for "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        test::spinFor(300ms);
        QComboBox* still = focusedPicker();
        ASSERT_NE(still, nullptr) << qPrintable(label);
        const QString second = still->currentText();
        EXPECT_TRUE(test::spinUntil(
            [&] { return events.find(changed, kNameChanged, 0, QStringLiteral("combo box"), second) >= 0; }, 5s))
            << qPrintable(label) << ": the new choice « " << qPrintable(second) << " » is not heard:\n"
            << qPrintable(events.describe(changed));
        EXPECT_EQ(still->objectName(), objectName) << qPrintable(label);
        EXPECT_TRUE(still->isVisible()) << qPrintable(label);
    }

    // What a screen reader hears as a new note opens: the focus on its title, once the title is on
    // screen, and that a note was made, once.
    void expectNewNoteHeard(qsizetype from, qsizetype saidBefore, const QString& how)
    {
        auto* notes = qobject_cast<NotesView*>(root->currentPage());
        ASSERT_TRUE(test::spinUntil(
            [&] {
                notes = qobject_cast<NotesView*>(root->currentPage());
                return notes && notes->editor() && QApplication::focusWidget() == notes->editor()->titleField();
            },
            5s))
            << qPrintable(how) << ": the new note's title does not have the keyboard";
        const QString title = notes->editor()->titleField()->accessibleName();
        qsizetype focused = -1;
        EXPECT_TRUE(test::spinUntil(
            [&] { return (focused = events.find(from, kFocused, 1, QStringLiteral("text"), title)) >= 0; }, 5s))
            << qPrintable(how) << ": no focus heard on « " << qPrintable(title) << " »:\n"
            << qPrintable(events.describe(from));
        // Told of the focus, the reader finds the title on screen: it was not shown after.
        for (qsizetype at = focused + 1; focused >= 0 && at < qsizetype(events.events().size()); ++at) {
            const test::AtspiEvent& e = events.events()[size_t(at)];
            EXPECT_FALSE(e.type == kShowing && e.detail1 == 1 && e.name == title)
                << qPrintable(how) << ": the title was shown after its focus was told:\n"
                << qPrintable(events.describe(from));
        }
        const QString said = QStringLiteral("Nouvelle note créée");
        EXPECT_TRUE(test::spinUntil([&] { return events.notifications().mid(saidBefore).contains(said); }, 5s))
            << qPrintable(how) << ": heard " << qPrintable(events.notifications().mid(saidBefore).join(" | "));
        test::spinFor(300ms);
        EXPECT_EQ(events.notifications().mid(saidBefore).count(said), 1) << qPrintable(how);
    }

    test::AtspiEvents events;
};

} // namespace

TEST_F(KeyboardUnderAReaderX11Test, EveryPickerIsReadByItsLabelThenItsChoice)
{
    for (const SidebarSection section : sidebar_section::allCases()) {
        show(section);
        expectPickersRead(window, sidebar_section::rawValue(section));
    }
    forEachSheet([&](QDialog* sheet, const QString& name) { expectPickersRead(sheet, name); });
    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    expectPickersRead(settings, QStringLiteral("the settings window"));
}

TEST_F(KeyboardUnderAReaderX11Test, APickerIsReadWhenTheKeyboardComesToItAndAsItsChoiceChanges)
{
    show(SidebarSection::dictation);
    expectPickerFollowed(window, shownPicker(root->currentPage()), QStringLiteral("Mode"));

    show(SidebarSection::powerMode);
    expectPickerFollowed(window, shownPicker(root->currentPage(), QStringLiteral("defaultModePicker")),
                         QStringLiteral("Mode par défaut"));

    SettingsWindow* settings = showSettingsWhole();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return settings->isActiveWindow(); }, 5s));
    auto* general = settings->findChild<GeneralSection*>();
    ASSERT_NE(general, nullptr);
    expectPickerFollowed(settings, general->overlayPicker(), QStringLiteral("Enregistreur flottant"));
}

TEST_F(KeyboardUnderAReaderX11Test, ASearchFieldIsReadAsTheKeyboardComesIn)
{
    for (const SidebarSection section : {SidebarSection::history, SidebarSection::notes, SidebarSection::dictionary}) {
        show(section);
        const QString what = sidebar_section::rawValue(section);
        auto* search = root->currentPage()->findChild<QLineEdit*>();
        ASSERT_NE(search, nullptr) << qPrintable(what);
        const qsizetype from = qsizetype(events.events().size());
        ASSERT_NO_FATAL_FAILURE(tabTo(search, what));
        qsizetype focused = -1;
        EXPECT_TRUE(test::spinUntil(
            [&] {
                for (const QString& role : {QStringLiteral("text"), QStringLiteral("entry")})
                    if ((focused = events.find(from, kFocused, 1, role, search->accessibleName())) >= 0)
                        return true;
                return false;
            },
            5s))
            << qPrintable(what) << ": entering the search is not heard:\n"
            << qPrintable(events.describe(from));
        EXPECT_FALSE(search->accessibleName().trimmed().isEmpty()) << qPrintable(what);
        if (focused >= 0) {
            const QStringList& states = events.events()[size_t(focused)].states;
            EXPECT_TRUE(states.contains(QStringLiteral("showing")) && states.contains(QStringLiteral("editable")))
                << qPrintable(what) << ": " << qPrintable(states.join(QLatin1Char(',')));
        }
        QString problem;
        const std::vector<test::AtspiNode> nodes =
            test::readAccessibleTree(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()), &problem);
        const QRect onScreen(search->mapToGlobal(QPoint(0, 0)), search->size());
        const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const test::AtspiNode& n) {
            return n.extents == onScreen && (n.role == QLatin1String("text") || n.role == QLatin1String("entry"));
        });
        ASSERT_NE(node, nodes.end()) << qPrintable(what) << ": " << qPrintable(problem);
        EXPECT_EQ(node->name, search->accessibleName()) << qPrintable(what);
        EXPECT_EQ(node->description, search->placeholderText()) << qPrintable(what);
        EXPECT_TRUE(node->has("focused")) << qPrintable(what);
    }
}

TEST_F(KeyboardUnderAReaderX11Test, ANewNoteTakesTheKeyboardAndIsSaidMade)
{
    // Ctrl+N from another page.
    show(SidebarSection::history);
    qsizetype from = qsizetype(events.events().size());
    qsizetype said = events.notifications().size();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+n")));
    ASSERT_NO_FATAL_FAILURE(expectNewNoteHeard(from, said, QStringLiteral("Ctrl+N")));

    // The page's own button, pressed from the keyboard.
    auto* notes = qobject_cast<NotesView*>(root->currentPage());
    ASSERT_NE(notes, nullptr);
    auto* button = notes->findChild<QToolButton*>(QStringLiteral("newNoteButton"));
    // From the search beside it (the note's text keeps Tab for itself).
    notes->searchField()->setFocus(Qt::OtherFocusReason);
    ASSERT_NO_FATAL_FAILURE(tabTo(button, QStringLiteral("the new-note button")));
    const std::optional<QUuid> before = notes->openedNoteID();
    from = qsizetype(events.events().size());
    said = events.notifications().size();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("space")));
    ASSERT_TRUE(test::spinUntil([&] { return notes->openedNoteID() != before; }, 5s));
    ASSERT_NO_FATAL_FAILURE(expectNewNoteHeard(from, said, QStringLiteral("the new-note button")));
}

} // namespace tirn

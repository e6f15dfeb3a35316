// What a screen reader can say of the running program's pickers, with real keys: a picker
// reached by Tab, or once its list is closed with Escape, is read by its label and its choice
// (the text it shows, which is where Orca reads a picker's value), and a choice Up or Down
// changed over the closed picker is said once.
#include "BuiltProgramReaderTest.h"
#include "model/store/ModelStore.h"
#include "ui_x11/UserRecords.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kPickerRole = QStringLiteral("combo box");

class PickersUnderAReaderX11Test : public test::BuiltProgramReaderTest {
protected:
    void beforeLaunch() override
    {
        // Two modes of the user's own: the mode picker has a choice to move to.
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE(records.insertInto((*store)->mainContext()));
        (*store)->mainContext().insert(std::make_shared<TranscriptionMode>(QStringLiteral("Réunion")));
        ASSERT_TRUE((*store)->mainContext().save());
    }

    // The picker named or labelled `label` on screen, read as a reader reads it: what it is
    // for, its choice, and the text where its value is read.
    void expectRead(const QString& label, const QString& choice)
    {
        const std::vector<test::AtspiNode> nodes = tree();
        const test::AtspiNode* node = shownNode(nodes, kPickerRole, label);
        ASSERT_NE(node, nullptr) << qPrintable(label);
        EXPECT_EQ(node->labels, QStringList{label});
        EXPECT_EQ(node->name, choice) << qPrintable(label);
        EXPECT_EQ(node->text, choice) << qPrintable(label) << ": its choice is not the text it shows";
    }

    // The picker that has the keyboard changes its choice with Down (Up from its last choice):
    // the new choice is said once, and read.
    void expectArrowSaid(const QString& label, const QString& first)
    {
        QString second;
        qsizetype from = now();
        const auto changed = [&] {
            return test::spinUntil(
                [&] {
                    const test::AtspiNode focused = focusedNode();
                    second = focused.role == kPickerRole ? focused.name : QString();
                    return !second.isEmpty() && second != first;
                },
                3s);
        };
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
        if (!changed()) {
            from = now();
            ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Up")));
            ASSERT_TRUE(changed()) << qPrintable(label) << ": neither Down nor Up changed the choice";
        }
        EXPECT_EQ(waitUntilSaid(from, second), 1)
            << qPrintable(label) << ": « " << qPrintable(second) << " » is not said once:\n"
            << qPrintable(events.describe(from));
        expectRead(label, second);
    }

    test::UserRecords records;
};

} // namespace

TEST_F(PickersUnderAReaderX11Test, APickerIsReadWhenTabReachesItWhenItsListClosesAndAsItsChoiceChanges)
{
    // From the sidebar, the home page's first control.
    ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections")));
    qsizetype from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Tab")));
    ASSERT_TRUE(test::spinUntil([&] { return focusedNode().role == kPickerRole; }, 10s)) << "Tab reaches no picker";
    const QString first = focusedNode().name;
    ASSERT_NO_FATAL_FAILURE(expectRead(QStringLiteral("Mode"), first));
    ASSERT_NO_FATAL_FAILURE(expectArrowSaid(QStringLiteral("Mode"), first));
    const QString second = focusedNode().name;

    // Its list, opened and closed again with Escape.
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("alt+Down")));
    ASSERT_TRUE(test::spinUntil([&] { return focusedNode().role != kPickerRole; }, 10s)) << "the list did not open";
    from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Escape")));
    ASSERT_TRUE(test::spinUntil([&] { return focusedSince(from, second) >= 0; }, 10s))
        << "the keyboard is not back on the picker:\n"
        << qPrintable(events.describe(from));
    ASSERT_NO_FATAL_FAILURE(expectRead(QStringLiteral("Mode"), second));
}

TEST_F(PickersUnderAReaderX11Test, ASettingsPickerIsReadAndItsNewChoiceSaid)
{
    ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections")));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("End")));
    const QString label = QStringLiteral("Comportement");
    ASSERT_TRUE(focusOn({kPickerRole}, label)) << qPrintable(lastAct);
    const QString first = focusedNode().name;
    ASSERT_NO_FATAL_FAILURE(expectRead(label, first));
    ASSERT_NO_FATAL_FAILURE(expectArrowSaid(label, first));
}

} // namespace tirn

// The Tab key in the running program's text fields of several lines, pressed on the session's
// real X server: from a dictionary entry's note, a correction, a prompt, the home page's last
// dictation and a rewrite's result, Tab goes on to the next control and Shift+Tab comes back,
// without typing a tab; Ctrl+Tab leaves too. A note's text is a document: Tab types a tab
// there, and Ctrl+Tab and Ctrl+Shift+Tab leave it, forwards and backwards.
#include "UserRecordsAppTest.h"
#include "dictation/DictationController.h"
#include "model/DictionaryEntry.h"
#include "support/Xdotool.h"
#include "ui/history/DictionaryEditor.h"
#include "ui/history/DictionaryView.h"
#include "ui/prompts/PromptEditor.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QString textOf(QWidget* field)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(field))
        return rich->toPlainText();
    return {};
}

bool focusIn(QWidget* field)
{
    return QApplication::focusWidget() == field;
}

class TextFieldTabX11Test : public test::UserRecordsAppTest {
protected:
    // Clicked into, the field has the keyboard.
    void clickInto(QWidget* field, const QString& what)
    {
        ASSERT_NE(field, nullptr) << qPrintable(what);
        ASSERT_TRUE(test::spinUntil([&] { return field->isVisible(); }, 5s)) << qPrintable(what);
        ASSERT_TRUE(test::xdotoolClickAt(field->mapToGlobal(field->rect().center())));
        ASSERT_TRUE(test::spinUntil([&] { return focusIn(field); }, 5s)) << qPrintable(what);
    }

    // Each of the keys leaves the field, and Shift+Tab comes back to it; its text is as it was.
    void expectTabLeaves(QWidget* field, const QString& what)
    {
        ASSERT_NO_FATAL_FAILURE(clickInto(field, what));
        const QString before = textOf(field);
        for (const char* leave : {"Tab", "ctrl+Tab"}) {
            ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(leave)));
            EXPECT_TRUE(test::spinUntil([&] { return !focusIn(field); }, 3s)) << qPrintable(what) << ": " << leave;
            ASSERT_TRUE(test::xdotoolKey(QStringLiteral("shift+Tab")));
            EXPECT_TRUE(test::spinUntil([&] { return focusIn(field); }, 3s)) << qPrintable(what) << ": back";
        }
        EXPECT_EQ(textOf(field), before) << qPrintable(what);
    }
};

} // namespace

TEST_F(TextFieldTabX11Test, TabLeavesEveryFieldOfSeveralLines)
{
    window->resize(1080, 700);
    show(SidebarSection::dictionary);
    auto* dictionary = qobject_cast<DictionaryView*>(root->currentPage());
    ASSERT_NE(dictionary, nullptr);
    dictionary->addEntry();
    ASSERT_NE(dictionary->editor(), nullptr);
    QPlainTextEdit* note = dictionary->editor()->noteField();
    ASSERT_NO_FATAL_FAILURE(clickInto(note, QStringLiteral("the dictionary's note")));
    ASSERT_TRUE(test::xdotoolType(QStringLiteral("Nom propre")));
    ASSERT_TRUE(test::spinUntil([&] { return note->toPlainText() == QStringLiteral("Nom propre"); }, 5s));
    expectTabLeaves(note, QStringLiteral("the dictionary's note"));
    EXPECT_EQ(dictionary->editor()->entry()->note, QStringLiteral("Nom propre"));

    show(SidebarSection::history);
    auto* history = qobject_cast<HistoryView*>(root->currentPage());
    ASSERT_NE(history, nullptr);
    TranscriptionDetailPane* pane = history->detailPane();
    expectTabLeaves(pane->textView(), QStringLiteral("a dictation's text"));
    ASSERT_TRUE(test::xdotoolClickAt(pane->editButton()->mapToGlobal(pane->editButton()->rect().center())));
    ASSERT_TRUE(test::spinUntil([&] { return pane->isEditing(); }, 5s));
    expectTabLeaves(pane->editor(), QStringLiteral("a correction"));

    show(SidebarSection::prompts);
    auto* prompts = qobject_cast<PromptsView*>(root->currentPage());
    ASSERT_NE(prompts, nullptr);
    expectTabLeaves(prompts->editor()->promptField(), QStringLiteral("a prompt"));

    forEachSheet([&](QDialog* sheet, const QString& name) {
        if (name == QLatin1String("rewrite"))
            expectTabLeaves(sheet->findChild<QPlainTextEdit*>(QStringLiteral("resultText")), name);
    });

    // The home page's last dictation.
    auto plain = std::make_shared<TranscriptionMode>(QStringLiteral("Normal"));
    app->mainContext().insert(plain);
    ASSERT_TRUE(app->mainContext().save());
    test::await(app->dictation().process(std::nullopt, QStringLiteral("Un deux trois."), plain, &app->mainContext(),
                                         false, false, 1.0));
    show(SidebarSection::dictation);
    QTextEdit* last = nullptr;
    for (auto* edit : root->currentPage()->findChildren<QTextEdit*>())
        if (edit->isVisible())
            last = edit;
    expectTabLeaves(last, QStringLiteral("the last dictation"));
}

TEST_F(TextFieldTabX11Test, TabTypesATabInANoteAndCtrlTabLeavesIt)
{
    window->resize(1080, 700);
    show(SidebarSection::notes);
    auto* notes = qobject_cast<NotesView*>(root->currentPage());
    ASSERT_NE(notes, nullptr);
    auto* text = notes->editor()->findChild<QPlainTextEdit*>();
    ASSERT_NO_FATAL_FAILURE(clickInto(text, QStringLiteral("the note's text")));
    const QString before = text->toPlainText();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Tab")));
    ASSERT_TRUE(test::spinUntil([&] { return text->toPlainText() != before; }, 3s));
    EXPECT_TRUE(text->toPlainText().contains(QLatin1Char('\t')));
    EXPECT_TRUE(focusIn(text));
    const QString typed = text->toPlainText();
    // Out forwards, and back; out backwards, and back.
    for (const auto& [leave, back] : {std::pair{"ctrl+Tab", "shift+Tab"}, std::pair{"ctrl+shift+Tab", "Tab"}}) {
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(leave)));
        EXPECT_TRUE(test::spinUntil([&] { return !focusIn(text); }, 3s)) << leave;
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(back)));
        EXPECT_TRUE(test::spinUntil([&] { return focusIn(text); }, 3s)) << back;
    }
    EXPECT_EQ(text->toPlainText(), typed);
}

} // namespace tirn

#include "ui/common/MarkdownTextView.h"

#include "base/SettingsSuite.h"
#include "support/Await.h"
#include "ui/common/MarkdownHighlighter.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <functional>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// The display format the styling pass laid over one position of the source.
QTextCharFormat displayFormatAt(QPlainTextEdit* editor, int position)
{
    const QTextBlock block = editor->document()->findBlock(position);
    const int offset = position - block.position();
    for (const auto& range : block.layout()->formats())
        if (offset >= range.start && offset < range.start + range.length)
            return range.format;
    return {};
}

bool isHidden(QPlainTextEdit* editor, int position)
{
    const QTextCharFormat f = displayFormatAt(editor, position);
    return f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() == MarkdownHighlighter::hiddenPointSize
        && f.foreground().color().alpha() == 0;
}

// What a user does at the keyboard: an edit through the cursor, which the undo stack records.
void typeAt(QPlainTextEdit* editor, int position, const QString& text)
{
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(position);
    editor->setTextCursor(cursor);
    editor->textCursor().insertText(text);
}

void focus(MarkdownTextView& view)
{
    view.show();
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    view.textEdit()->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return view.textEdit()->hasFocus(); }));
    test::spinFor(std::chrono::milliseconds(20));
}

} // namespace

TEST(MarkdownTextView, UserEditsHandBackThePlainSourceAndUndoRestoresItExactly)
{
    MarkdownTextView view;
    const QString original = QStringLiteral("#\u00A0Titre\n**gras** et\t*italique*\n- point\n");
    view.setText(original);
    EXPECT_EQ(view.text(), original);

    QStringList edits;
    QObject::connect(&view, &MarkdownTextView::textEdited, [&](const QString& t) { edits << t; });
    typeAt(view.textEdit(), 10, QStringLiteral("très "));
    const QString edited = QStringLiteral("#\u00A0Titre\n**très gras** et\t*italique*\n- point\n");
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last(), edited);
    EXPECT_EQ(view.text(), edited);

    view.textEdit()->undo();
    EXPECT_EQ(view.text(), original);
    EXPECT_EQ(edits.last(), original);
    view.textEdit()->redo();
    EXPECT_EQ(view.text(), edited);
}

TEST(MarkdownTextView, MarkupIsHiddenWithoutFocusAndDimmedAtTheCaret)
{
    MarkdownTextView view;
    view.setText(QStringLiteral("# Titre\n**a**\n1) non\n12. oui"));
    QPlainTextEdit* editor = view.textEdit();
    EXPECT_TRUE(isHidden(editor, 0));
    EXPECT_TRUE(isHidden(editor, 1));
    EXPECT_FALSE(isHidden(editor, 2));
    EXPECT_TRUE(isHidden(editor, 8));
    EXPECT_TRUE(isHidden(editor, 12));
    // A heading keeps its font over the whole line.
    const double body = QFontInfo(editor->font()).pointSizeF();
    EXPECT_DOUBLE_EQ(displayFormatAt(editor, 3).fontPointSize(), body + 9);
    // "1)" is no list marker; "12." is, in the accent colour.
    EXPECT_FALSE(displayFormatAt(editor, 14).hasProperty(QTextFormat::ForegroundBrush));
    const QColor accent = editor->palette().color(QPalette::Highlight);
    EXPECT_EQ(displayFormatAt(editor, 21).foreground().color(), accent);
    EXPECT_EQ(displayFormatAt(editor, 22).foreground().color(), accent);

    focus(view);
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(0);
    editor->setTextCursor(cursor);
    EXPECT_TRUE(isHidden(editor, 0)); // a caret just before the signs leaves them hidden
    cursor.setPosition(1);
    editor->setTextCursor(cursor);
    EXPECT_FALSE(isHidden(editor, 0));
    EXPECT_GT(displayFormatAt(editor, 0).foreground().color().alpha(), 0);
    EXPECT_TRUE(isHidden(editor, 8)); // the other line's span stays hidden
    cursor.setPosition(7);
    editor->setTextCursor(cursor);
    EXPECT_FALSE(isHidden(editor, 0)); // end of the heading line: still shown
}

TEST(MarkdownTextView, HiddenMarkupTakesNoRoomAndKeepsTheBodyFont)
{
    // Hidden signs laid out in another font than the text's (an emoji font has "#" and "*")
    // make a long note slow to lay out.
    MarkdownTextView view;
    view.resize(400, 200);
    view.setText(QStringLiteral("## Titre\n**gras** et ~~barré~~"));
    view.show();
    QPlainTextEdit* editor = view.textEdit();
    ASSERT_TRUE(test::spinUntil([&] { return editor->document()->lastBlock().layout()->lineCount() > 0; }));
    const QString body = QFontInfo(editor->font()).family();
    struct Hidden {
        int block;
        int from, to; // the hidden signs, in the block
    };
    for (const Hidden& h : {Hidden{0, 0, 3}, Hidden{1, 0, 2}, Hidden{1, 6, 8}, Hidden{1, 12, 14}}) {
        const QTextBlock block = editor->document()->findBlockByNumber(h.block);
        ASSERT_TRUE(isHidden(editor, block.position() + h.from));
        const QTextLine line = block.layout()->lineForTextPosition(h.from);
        EXPECT_LT(line.cursorToX(h.to) - line.cursorToX(h.from), 1.0) << h.block << ":" << h.from;
        EXPECT_EQ(QFontInfo(displayFormatAt(editor, block.position() + h.from).font()).family(), body)
            << h.block << ":" << h.from;
    }
}

TEST(MarkdownTextView, EmphasisAcrossALineBreakIsNotStyled)
{
    MarkdownTextView view;
    view.setText(QStringLiteral("**a\nb**\n****"));
    for (QTextBlock b = view.textEdit()->document()->begin(); b.isValid(); b = b.next())
        EXPECT_TRUE(b.layout()->formats().isEmpty()) << b.text().toStdString();
}

TEST(MarkdownTextView, StylingOffShowsThePlainSource)
{
    MarkdownTextView view;
    view.setText(QStringLiteral("# Titre\n- **a**"));
    ASSERT_TRUE(isHidden(view.textEdit(), 0));
    view.setStylesMarkdown(false);
    for (QTextBlock b = view.textEdit()->document()->begin(); b.isValid(); b = b.next())
        EXPECT_TRUE(b.layout()->formats().isEmpty());
    view.setStylesMarkdown(true);
    EXPECT_TRUE(isHidden(view.textEdit(), 0));

    SettingsSuite::standard().setBoolean(QStringLiteral("markdownStylingEnabled"), false);
    EXPECT_FALSE(MarkdownTextView::stylingSettingEnabled());
    SettingsSuite::standard().setBoolean(QStringLiteral("markdownStylingEnabled"), std::nullopt);
    EXPECT_TRUE(MarkdownTextView::stylingSettingEnabled());
}

TEST(MarkdownTextView, OwnerReplacingTheTextMovesTheCaretAndClearsTheSelectionLater)
{
    MarkdownTextView view;
    view.setText(QStringLiteral("une longue note"));
    QList<std::optional<TextRange>> reported;
    QObject::connect(&view, &MarkdownTextView::selectionChanged,
                     [&](const std::optional<TextRange>& r) { reported << r; });

    view.setSelection(TextRange{4, 6});
    EXPECT_EQ(view.textEdit()->textCursor().selectionStart(), 4);
    EXPECT_EQ(view.textEdit()->textCursor().selectionEnd(), 10);
    EXPECT_TRUE(reported.isEmpty()); // selections the view makes itself are not reported

    view.setSelection(TextRange{10, 20}); // beyond the text: ignored
    EXPECT_EQ(view.textEdit()->textCursor().selectionStart(), 4);

    view.setSelection(TextRange{4, 6});
    QTextCursor cursor = view.textEdit()->textCursor();
    cursor.setPosition(14);
    view.textEdit()->setTextCursor(cursor);
    ASSERT_EQ(reported.size(), 1); // the user's caret: the selection became absent
    EXPECT_FALSE(reported.last().has_value());

    view.setSelection(TextRange{10, 4});
    view.setText(QStringLiteral("court"));
    EXPECT_EQ(view.textEdit()->textCursor().position(), 5);
    EXPECT_TRUE(view.selection().has_value()); // cleared only after the call
    ASSERT_TRUE(test::spinUntil([&] { return !view.selection().has_value(); }));
    EXPECT_FALSE(reported.last().has_value());
}

TEST(MarkdownTextView, UserSelectionIsReportedAndAnEchoedTextChangesNothing)
{
    MarkdownTextView view;
    view.setText(QStringLiteral("abc def"));
    std::optional<TextRange> reported;
    QObject::connect(&view, &MarkdownTextView::selectionChanged,
                     [&](const std::optional<TextRange>& r) { reported = r; });
    QObject::connect(&view, &MarkdownTextView::textEdited, &view, [&](const QString& t) { view.setText(t); });

    QTextCursor cursor = view.textEdit()->textCursor();
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    view.textEdit()->setTextCursor(cursor);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(*reported, (TextRange{4, 3}));

    typeAt(view.textEdit(), 3, QStringLiteral("!"));
    EXPECT_EQ(view.text(), QStringLiteral("abc! def"));
    EXPECT_EQ(view.textEdit()->textCursor().position(), 4);
    view.textEdit()->undo();
    EXPECT_EQ(view.text(), QStringLiteral("abc def"));
}

TEST(MarkdownTextView, CaretAndFocusRestyleOnlyTheLinesTheyTouch)
{
    // Restyling a line lays out anew everything below it: a caret that jumps far, or a focus
    // change, must leave the lines in between alone.
    MarkdownTextView view;
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("**gras** ligne %1\n").arg(i);
    view.setText(text);
    focus(view);
    QPlainTextEdit* editor = view.textEdit();
    QTextDocument* doc = editor->document();
    qsizetype touched = 0;
    QObject::connect(doc, &QTextDocument::contentsChange, [&](int, int, int added) { touched += added; });
    const int lineLength = doc->findBlockByNumber(290).length();
    const int far = doc->findBlockByNumber(290).position();
    auto placeCaret = [&](int position) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        int shownAt;  // a markup position shown dimmed afterwards, or -1
        int hiddenAt; // one hidden afterwards
    };
    const Step steps[] = {
        {"caret into the first line's markup", [&] { placeCaret(1); }, 0, far},
        {"caret far below", [&] { placeCaret(far + 1); }, far, 0},
        {"typing a plain character",
         [&] {
             placeCaret(far + 12);
             editor->textCursor().insertText(QStringLiteral("x"));
         },
         -1, far},
        {"focus leaves",
         [&] {
             placeCaret(far + 1);
             editor->clearFocus();
             test::spinFor(std::chrono::milliseconds(20));
         },
         -1, far},
    };
    for (const auto& step : steps) {
        touched = 0;
        step.act();
        EXPECT_LE(touched, 3 * lineLength) << step.what;
        if (step.shownAt >= 0) {
            EXPECT_FALSE(isHidden(editor, step.shownAt)) << step.what;
        }
        EXPECT_TRUE(isHidden(editor, step.hiddenAt)) << step.what;
    }
}

TEST(MarkdownTextView, EditsAnywhereHandBackTheWholeSource)
{
    MarkdownTextView view;
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("ligne\u00A0%1 **gras**\n").arg(i);
    view.setText(text);
    QPlainTextEdit* editor = view.textEdit();
    auto raw = [&] {
        QString out = editor->document()->toRawText();
        return out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    };
    auto select = [&](int from, int to) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    };
    const std::function<void()> edits[] = {
        [&] { typeAt(editor, 40, QStringLiteral("a\nb\nc")); },
        [&] {
            select(30, 300);
            editor->textCursor().removeSelectedText();
        },
        [&] { editor->undo(); },
        [&] { editor->redo(); },
        [&] { typeAt(editor, 0, QStringLiteral("début ")); },
        [&] { typeAt(editor, int(view.text().size()), QStringLiteral("\nfin")); },
        [&] {
            select(0, int(view.text().size()));
            editor->textCursor().insertText(QStringLiteral("tout\nremplacé"));
        },
        [&] { editor->undo(); },
    };
    for (size_t i = 0; i < std::size(edits); ++i) {
        edits[i]();
        EXPECT_EQ(view.text(), raw()) << "edit " << i;
    }
}

// A long text goes into the editor a piece at a time, so that opening it never holds the window;
// keys typed meanwhile are handed back with the whole text once it is in, and undo has nothing
// of the pieces to take back.
TEST(MarkdownTextView, ALongTextComesInPiecesAndKeysTypedMeanwhileAreKept)
{
    MarkdownTextView view;
    view.resize(500, 300);
    view.show();
    QString text;
    for (int i = 0; text.size() < 4 * MarkdownTextView::loadPiece; ++i)
        text += QStringLiteral("## Partie %1\n**gras** et texte ordinaire de la ligne %1\n").arg(i);
    QStringList edits;
    QObject::connect(&view, &MarkdownTextView::textEdited, [&](const QString& t) { edits << t; });
    QPlainTextEdit* editor = view.textEdit();

    view.setText(text);
    EXPECT_EQ(view.text(), text);
    ASSERT_TRUE(view.isLoading());
    EXPECT_LT(editor->document()->characterCount(), text.size());
    typeAt(editor, 0, QStringLiteral("Z"));
    EXPECT_TRUE(edits.isEmpty()) << "nothing is handed back before the text is whole";
    ASSERT_TRUE(test::spinUntil([&] { return !view.isLoading(); }));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.last(), QStringLiteral("Z") + text);
    EXPECT_EQ(view.text(), QStringLiteral("Z") + text);
    EXPECT_FALSE(editor->document()->isUndoAvailable());

    // The lines are styled, the far ones too, once the slices have gone by.
    ASSERT_TRUE(test::spinUntil([&] {
        const QTextBlock last = editor->document()->lastBlock().previous();
        return isHidden(editor, last.position());
    }));

    // An owner replacing the text while it comes in: the new text is shown, whole.
    view.setText(text);
    ASSERT_TRUE(view.isLoading());
    const QString other = QStringLiteral("court");
    view.setText(other);
    EXPECT_FALSE(view.isLoading());
    EXPECT_EQ(view.text(), other);
    EXPECT_EQ(editor->document()->toPlainText(), other);
}

TEST(MarkdownTextView, Screenshot)
{
    MarkdownTextView view;
    view.resize(520, 300);
    view.setText(QStringLiteral("# Réunion d'équipe\n## Points\n- **Budget** validé\n- *Calendrier* à revoir\n"
                                "1. ~~Ancienne~~ nouvelle date\n### Suite\nTexte ***très important*** ici."));
    view.show();
    const QString dir = qEnvironmentVariable("TIRN_SCREENSHOT_DIR");
    const QPixmap shot = view.grab();
    EXPECT_FALSE(shot.isNull());
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("markdown.png"))));
    }
}

} // namespace tirn

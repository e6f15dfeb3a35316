/*
 * Every query reads the line edit afresh, so a change of echo mode shows in the next answer
 * without any cached text to refresh. shownText() chooses between the plain text and the string
 * built by maskFor(), and the Value text goes through it. A mask string has one character per
 * QString unit of the real text, so selection and caret offsets are passed between reader and
 * field unconverted. Queries about a NoEcho field report empty text, no selection, a caret at 0
 * and no offset at a point.
 */
#include "ui/common/MaskedFieldAccessible.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace tirn {

MaskedFieldAccessible::MaskedFieldAccessible(QLineEdit* field) : ShownTextAccessible(field, QAccessible::EditableText)
{
}

QString MaskedFieldAccessible::maskFor(const QLineEdit* field, int length)
{
    // A NoEcho field gives an empty string whatever the length, so not even the number of
    // characters can be read from it.
    if (field->echoMode() == QLineEdit::NoEcho || length <= 0)
        return {};
    QStyleOptionFrame option;
    option.initFrom(field);
    // The style picks the mask character, so the text read matches what the field draws; a style
    // that returns 0 or less gets the black circle. A length of 4 gives four masks.
    const int mask = field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, field);
    return QString(length, mask > 0 ? QChar(char16_t(mask)) : QChar(u'\u25cf'));
}

bool MaskedFieldAccessible::isMasked(const QLineEdit* field)
{
    // Password, NoEcho and PasswordEchoOnEdit all count as masked, the last even while the user is
    // editing and the field displays the characters.
    return field->echoMode() != QLineEdit::Normal;
}

QLineEdit* MaskedFieldAccessible::field() const
{
    // The constructor accepts only a QLineEdit, so the cast needs no runtime check.
    return static_cast<QLineEdit*>(widget());
}

QString MaskedFieldAccessible::shownText() const
{
    const QLineEdit* f = field();
    return isMasked(f) ? maskFor(f, int(f->text().size())) : f->text();
}

QAccessible::State MaskedFieldAccessible::state() const
{
    // The base state supplies the general widget flags; only the ones that depend on the line edit
    // are set over it.
    QAccessible::State s = QAccessibleWidget::state();
    const QLineEdit* f = field();
    s.editable = !f->isReadOnly();
    s.readOnly = f->isReadOnly();
    s.selectableText = true;
    s.passwordEdit = isMasked(f);
    return s;
}

QString MaskedFieldAccessible::text(QAccessible::Text t) const
{
    // Value is answered before the base class is asked, so that it comes from shownText() and
    // follows the echo mode.
    if (t == QAccessible::Value)
        return shownText();
    QString text = QAccessibleWidget::text(t);
    // A field that says what to type in it and has no description says that.
    if (text.isEmpty() && t == QAccessible::Description)
        text = field()->placeholderText();
    return text;
}

void MaskedFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // The offsets are already 0 here, so each early return reports an empty range. The end is
    // exclusive: characters 2, 3 and 4 selected give 2 and 5.
    const QLineEdit* f = field();
    if (selectionIndex != 0 || !f->hasSelectedText() || f->echoMode() == QLineEdit::NoEcho)
        return;
    *startOffset = f->selectionStart();
    *endOffset = f->selectionEnd();
}

int MaskedFieldAccessible::selectionCount() const
{
    const QLineEdit* f = field();
    // Uses the same conditions as selection(), so a count of 1 means that index 0 has a range.
    return f->hasSelectedText() && f->echoMode() != QLineEdit::NoEcho ? 1 : 0;
}

void MaskedFieldAccessible::addSelection(int startOffset, int endOffset)
{
    // A line edit holds a single selection, so adding one replaces the current one.
    setSelection(0, startOffset, endOffset);
}

void MaskedFieldAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        field()->deselect();
}

void MaskedFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // QLineEdit takes a start and a length: offsets 2 and 5 become start 2, length 3.
    if (selectionIndex == 0)
        field()->setSelection(startOffset, endOffset - startOffset);
}

int MaskedFieldAccessible::cursorPosition() const
{
    // The caret's real position would give away how much has been typed into a NoEcho field.
    return field()->echoMode() == QLineEdit::NoEcho ? 0 : field()->cursorPosition();
}

void MaskedFieldAccessible::setCursorPosition(int position)
{
    field()->setCursorPosition(position);
}

QRect MaskedFieldAccessible::characterRect(int offset) const
{
    const QLineEdit* f = field();
    // The displayed text holds the masks, so the widths measured are those of what is drawn. It is
    // empty for NoEcho, where every offset therefore gives an empty rectangle.
    const QString all = f->displayText();
    if (offset < 0 || offset >= all.size())
        return {};
    // Where the field has scrolled its text to, from where it draws its caret.
    const QFontMetrics metrics(f->font());
    const QRect caret = f->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // With the caret at x 40 and 30 pixels of text before it, the text starts at 10; a character
    // with 12 pixels before it is then at 22.
    const int shift = caret.x() - metrics.horizontalAdvance(all.left(f->cursorPosition()));
    const int x = shift + metrics.horizontalAdvance(all.left(offset));
    const QRect local(x, caret.y(), metrics.horizontalAdvance(all.at(offset)), std::max(caret.height(), 1));
    return QRect(f->mapToGlobal(local.topLeft()), local.size());
}

int MaskedFieldAccessible::offsetAtPoint(const QPoint& point) const
{
    QLineEdit* f = field();
    if (f->echoMode() == QLineEdit::NoEcho)
        return -1;
    return f->cursorPositionAt(f->mapFromGlobal(point));
}

void MaskedFieldAccessible::scrollToSubstring(int startIndex, int)
{
    // A line scrolls to show its caret.
    field()->setCursorPosition(startIndex);
}

} // namespace tirn

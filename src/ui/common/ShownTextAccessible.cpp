/*
 * Presents the string a subclass returns from `shownText` as read-only text through Qt's text
 * interface. The range and the length are worked out afresh from that string at each call, and the
 * calls that would select, move the caret or scroll do nothing.
 */
#include "ui/common/ShownTextAccessible.h"

#include <algorithm>

namespace tirn {

ShownTextAccessible::ShownTextAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role)
{
}

void* ShownTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // With two base classes, the text interface has its own address inside the object; the cast
    // yields that one, which a plain `this` turned into `void*` would not.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void ShownTextAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
}

int ShownTextAccessible::selectionCount() const
{
    return 0;
}

void ShownTextAccessible::addSelection(int, int)
{
}

void ShownTextAccessible::removeSelection(int)
{
}

void ShownTextAccessible::setSelection(int, int, int)
{
}

int ShownTextAccessible::cursorPosition() const
{
    return 0;
}

void ShownTextAccessible::setCursorPosition(int)
{
}

QString ShownTextAccessible::text(int startOffset, int endOffset) const
{
    const QString all = shownText();
    if (endOffset < 0 || endOffset > all.size())
        endOffset = int(all.size());
    // The end is settled first because it bounds the start: with 6 characters, (2, -1) reads 2 to
    // 6, and (9, 4) becomes an empty range at 4.
    startOffset = std::clamp(startOffset, 0, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
}

int ShownTextAccessible::characterCount() const
{
    return int(shownText().size());
}

QRect ShownTextAccessible::characterRect(int) const
{
    return {};
}

int ShownTextAccessible::offsetAtPoint(const QPoint&) const
{
    return -1;
}

void ShownTextAccessible::scrollToSubstring(int, int)
{
}

QString ShownTextAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace tirn

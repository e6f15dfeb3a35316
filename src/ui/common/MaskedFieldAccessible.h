#pragma once

#include "ui/common/ShownTextAccessible.h"

class QLineEdit;

namespace tirn {

// What assistive technology reads of a line edit whose text is masked (an API key, a password):
// a password text whose characters are all the mask the field shows ("●"), as long as its text,
// whatever it is asked for (its value, a range, a selection, the character at the caret), and
// nothing at all when the field echoes nothing. A screen reader says one mask per character
// typed and how much is selected, never a character of the secret. Once the field shows its
// text plainly, it reads it plainly. Main thread.
class MaskedFieldAccessible : public ShownTextAccessible {
public:
    explicit MaskedFieldAccessible(QLineEdit* field);

    // What the field shows for `length` characters of its text: masks, or nothing.
    static QString maskFor(const QLineEdit* field, int length);
    // Whether `field` shows something else than its text.
    static bool isMasked(const QLineEdit* field);

    QAccessible::State state() const override;
    using ShownTextAccessible::text;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

protected:
    // The text as read: the field's own once it shows it plainly.
    QString shownText() const override;

private:
    QLineEdit* field() const;
};

} // namespace tirn

/*
 * Takes the note's look from the label's own palette and font: 10 pt becomes 8.5 pt.
 */
#include "ui/common/FormNote.h"

namespace tirn {

FormNote::FormNote(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
    setForegroundRole(QPalette::PlaceholderText);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    setFont(caption);
}

} // namespace tirn

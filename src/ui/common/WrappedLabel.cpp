/*
 * Caches QLabel's heights by width, for one text and wrap setting at a time.
 */
#include "ui/common/WrappedLabel.h"

#include <QEvent>

namespace tirn {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const
{
    // `setText` and `setWordWrap` are not virtual: what was measured says whether it still holds.
    if (text() != m_measuredText || wordWrap() != m_measuredWrap || m_heights.size() >= rememberedWidths) {
        // Once eight widths are held, the next call empties the table, even for a width it holds.
        m_heights.clear();
        m_measuredText = text();
        m_measuredWrap = wordWrap();
    }
    if (const auto known = m_heights.constFind(width); known != m_heights.constEnd())
        return *known;
    const int height = QLabel::heightForWidth(width);
    m_heights.insert(width, height);
    return height;
}

bool WrappedLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        // Cleared before QLabel handles the event, so that any measuring done meanwhile is fresh.
        m_heights.clear();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

} // namespace tirn

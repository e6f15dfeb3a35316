#pragma once

#include <QStyledItemDelegate>

namespace tirn {

// Draws a history row: the date, the time, the rewrite mark and the mode on the first
// line, then at most two lines of the dictation's text.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tirn

#pragma once

#include <QStyledItemDelegate>

namespace tirn {

// Draws a dictionary row: the pin, the term with its replacement below it, and the mark of
// an entry the learning added.
class DictionaryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role { replacementRole = Qt::UserRole + 10, pinnedRole, fromLearningRole };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tirn

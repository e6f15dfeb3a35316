#pragma once

#include <QCache>
#include <QLocale>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTime>

namespace tirn {

// Draws a history row: the date, the time, the rewrite mark and the mode on the first
// line, then at most two lines of the dictation's text.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Hours and minutes in the locale's short time style (some locales' style shows seconds).
    static QString timeText(const QTime& time, const QLocale& locale);

private:
    // The text's lines as drawn in a width and a font: a row is drawn again at every hover,
    // selection and scroll, its text laid out once.
    QStringList linesOf(const QString& text, const QFont& font, int width) const;

    mutable QCache<QString, QStringList> m_lines{1000};
};

} // namespace tirn

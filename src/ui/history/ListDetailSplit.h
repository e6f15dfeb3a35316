#pragma once

#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace tirn {

// The frame of a page that lists records beside the detail of the selected one: on the
// left a search row, room for more rows under it, a divider and the list (or its empty
// state); on the right the detail (or its placeholder). The divider between them drags.
class ListDetailSplit : public QWidget {
    Q_OBJECT
public:
    ListDetailSplit(int minListWidth, int idealListWidth, int maxListWidth, const QString& searchPlaceholder,
                    QWidget* parent = nullptr);

    QLineEdit* search() const { return m_search; }
    // The row of the search field, for buttons after it.
    QHBoxLayout* searchRow() const { return m_searchRow; }
    // Between the search row and the divider.
    QVBoxLayout* extraRows() const { return m_extraRows; }
    QStackedWidget* listStack() const { return m_listStack; }
    QStackedWidget* detailStack() const { return m_detailStack; }

private:
    QLineEdit* m_search = nullptr;
    QHBoxLayout* m_searchRow = nullptr;
    QVBoxLayout* m_extraRows = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QStackedWidget* m_detailStack = nullptr;
};

} // namespace tirn

/*
 * Lays out a page in two panes and hands out the parts its owner fills: the search field and its
 * row, the extra rows, the list stack and the detail stack. The constructor does all the work and
 * connects nothing, so searching and selecting are up to the owner.
 */
#include "ui/history/ListDetailSplit.h"

#include "ui/common/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tirn {

ListDetailSplit::ListDetailSplit(int minListWidth, int idealListWidth, int maxListWidth,
                                 const QString& searchPlaceholder, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    // A drag stops at a pane's minimum width instead of folding the pane away.
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    auto* listPane = new QWidget(split);
    listPane->setMinimumWidth(minListWidth);
    listPane->setMaximumWidth(maxListWidth);
    auto* column = new QVBoxLayout(listPane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_searchRow = new QHBoxLayout;
    m_searchRow->setContentsMargins(10, 10, 10, 10);
    m_searchRow->setSpacing(8);
    // The symbol is a picture beside the field, not a button of the field's: there is nothing
    // to press.
    auto* magnifier = new QLabel(listPane);
    magnifier->setPixmap(SymbolIcons::glyph(QStringLiteral("magnifyingglass"),
                                            palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF()));
    m_searchRow->addWidget(magnifier);
    m_search = new QLineEdit(listPane);
    m_search->setPlaceholderText(searchPlaceholder);
    m_search->setAccessibleName(searchPlaceholder);
    m_search->setFrame(false);
    m_searchRow->addWidget(m_search, 1);
    column->addLayout(m_searchRow);
    // With no margins or spacing, it takes no height until the owner adds a row.
    m_extraRows = new QVBoxLayout;
    m_extraRows->setContentsMargins(0, 0, 0, 0);
    m_extraRows->setSpacing(0);
    column->addLayout(m_extraRows);
    auto* divider = new QFrame(listPane);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_listStack = new QStackedWidget(listPane);
    column->addWidget(m_listStack, 1);

    m_detailStack = new QStackedWidget(split);
    m_detailStack->setMinimumWidth(360);
    // The order of adding gives the indexes: the list is 0 and the detail is 1, the one stretched
    // below.
    split->addWidget(listPane);
    split->addWidget(m_detailStack);
    split->setStretchFactor(1, 1);
    // The sizes count as proportions once the real width is known: an ideal of 300 asks for 300
    // and 700. Width gained later goes to the detail, up to what the limits of the list allow.
    split->setSizes({idealListWidth, 1000 - idealListWidth});
}

} // namespace tirn

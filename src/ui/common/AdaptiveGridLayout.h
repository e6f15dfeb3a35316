#pragma once

#include "ui/common/ItemListLayout.h"

namespace tirn {

// A grid whose number of columns follows its width: as many columns of at least `minimumColumn`
// pixels as fit, sharing the width equally (up to `maximumColumn` each, when given: the grid
// then keeps to the left), `spacing` between columns and rows; each row is as high as its
// tallest item. An item of a fixed size lies in its cell as its alignment says.
class AdaptiveGridLayout : public ItemListLayout {
public:
    explicit AdaptiveGridLayout(int minimumColumn, int spacing, QWidget* parent = nullptr);
    AdaptiveGridLayout(int minimumColumn, int maximumColumn, int spacing, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    int columnsFor(int width) const;

private:
    int arrange(const QRect& rect, bool apply) const;

    int m_minimumColumn;
    int m_maximumColumn = 0;
    int m_spacing;
};

} // namespace tirn

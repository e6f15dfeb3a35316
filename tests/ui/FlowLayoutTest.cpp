// Items laid out as words are: side by side, on to the next line where the width ends, the
// height following the width.
#include "ui/common/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace tirn {

namespace {

class FixedItem : public QWidget {
public:
    explicit FixedItem(QSize size, QWidget* parent) : QWidget(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

TEST(FlowLayoutTest, ItemsGoOnToTheNextLineWhereTheWidthEnds)
{
    QWidget row;
    auto* layout = new FlowLayout(6, &row);
    layout->setContentsMargins(10, 0, 10, 8);
    std::vector<QWidget*> items;
    for (const int width : {60, 90, 120, 80}) {
        items.push_back(new FixedItem(QSize(width, 24), &row));
        layout->addWidget(items.back());
    }

    struct Case {
        int width;
        int height;
        std::vector<QPoint> at;
    };
    const Case cases[] = {
        // All on one line: 10 + 60 + 6 + 90 + 6 + 120 + 6 + 80 + 10 = 388.
        {388, 32, {{10, 0}, {76, 0}, {172, 0}, {298, 0}}},
        // The last one does not fit: a second line, 6 below the first.
        {387, 62, {{10, 0}, {76, 0}, {172, 0}, {10, 30}}},
        // One a line; the widest keeps its line, cut to the width.
        {100, 122, {{10, 0}, {10, 30}, {10, 60}, {10, 90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(layout->heightForWidth(c.width), c.height);
        layout->setGeometry(QRect(0, 0, c.width, c.height));
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->pos(), c.at[i]) << i;
        EXPECT_LE(items[2]->width(), c.width - 20);
    }
    EXPECT_EQ(layout->minimumSize().width(), 140);
}

} // namespace tirn

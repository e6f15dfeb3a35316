#pragma once

#include "ui/common/ItemListLayout.h"

namespace tirn {

// Items side by side at their preferred width, `spacing` apart, going on to the next line
// where the width ends, as words do; each line is as high as its tallest item. Its height
// follows its width, so that what stands under it starts below its last line. An item wider
// than the whole width gets a line of its own, at that width.
class FlowLayout : public ItemListLayout {
public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);

    Qt::Orientations expandingDirections() const override { return {}; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    // The height the items take in `rect`'s width, placing them when `apply`.
    int arrange(const QRect& rect, bool apply) const;

    int m_spacing;
};

} // namespace tirn

/*
 * Puts a page's content in a frameless scroll area that fills the page through a layout without
 * margins.
 */
#include "ui/common/PageScrollArea.h"

#include <QVBoxLayout>

namespace tirn {

PageScrollArea::PageScrollArea(QWidget* content, QWidget* page) : QScrollArea(page)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(this);
    setWidget(content);
}

} // namespace tirn

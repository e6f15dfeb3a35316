/*
 * Stacks the title above a stretch that takes the remaining height, which keeps the title at the
 * top.
 */
#include "ui/shell/PlaceholderPage.h"

#include "ui/shell/PageTitle.h"

#include <QVBoxLayout>

namespace tirn {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->addWidget(new PageTitle(title, this));
    layout->addStretch(1);
}

} // namespace tirn

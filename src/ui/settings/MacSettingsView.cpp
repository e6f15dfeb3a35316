#include "ui/settings/MacSettingsView.h"

#include "ui/shell/AppEnvironment.h"
#include "ui/shell/PageTitle.h"

#include <QVBoxLayout>

namespace tirn {

MacSettingsView::MacSettingsView(const AppEnvironment&, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->addWidget(new PageTitle(QStringLiteral("Réglages"), this));
    layout->addStretch(1);
}

} // namespace tirn

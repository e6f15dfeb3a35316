#include "ui/shell/SettingsWindow.h"

#include "ui/settings/MacSettingsView.h"

#include <QVBoxLayout>

namespace tirn {

SettingsWindow::SettingsWindow(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Réglages de Tirn"));
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MacSettingsView(environment, this));
}

} // namespace tirn

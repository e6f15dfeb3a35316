#include "ui/shell/SettingsWindow.h"

#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWriteNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace tirn {

namespace {

// A window of its own to screen readers, as the main window is: Qt calls a plain widget a
// "filler", even at the top.
QAccessibleInterface* settingsWindowInterface(const QString& key, QObject* object)
{
    if (key != QLatin1String(SettingsWindow::staticMetaObject.className()))
        return nullptr;
    auto* window = qobject_cast<SettingsWindow*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

SettingsWindow::SettingsWindow(const AppEnvironment& environment, QWidget* parent) : QWidget(parent, Qt::Window)
{
    static const bool installed = [] {
        QAccessible::installFactory(settingsWindowInterface);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Réglages de Tirn"));
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsView(environment, this));
    // Below the form: when it appears, what the pointer is over stays where it is.
    layout->addWidget(new SettingsWriteNotice(this));
    auto* closeKeys = new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
    closeKeys->setContext(Qt::WindowShortcut);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape reaches the window only when no control took it (an open list, a shortcut being
    // recorded, a field that clears itself keep theirs).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tirn

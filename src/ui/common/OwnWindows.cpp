#include "ui/common/OwnWindows.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace tirn {

bool OwnWindows::isOurs(const QWidget* window)
{
    // A plain Qt window (a message box, a file chooser) belongs to the screen that opened it.
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (QLatin1String(w->metaObject()->className()).startsWith(QLatin1String("tirn::")))
            return true;
    return false;
}

bool OwnWindows::haveFocus()
{
    return isOurs(QApplication::activeWindow());
}

} // namespace tirn

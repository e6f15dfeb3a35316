#pragma once

// Widgets only: pictures of windows on the test's X server, kept in the screenshot folder.
#include "support/TestEnvironment.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace tirn::test {

// The window as the X server shows it, saved as `name`; false when nothing could be grabbed.
inline bool saveWindowPicture(QWidget& window, const QString& name)
{
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull())
        return false;
    QDir().mkpath(TestEnvironment::screenshotDir());
    return shot.save(QDir(TestEnvironment::screenshotDir()).filePath(name));
}

} // namespace tirn::test

#include "ui/common/FileDialogState.h"

#include "base/AppPaths.h"

#include <QSettings>

namespace tirn {

void FileDialogState::install()
{
    const QString folder = AppPaths::tempDir();
    if (folder.isEmpty())
        return;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
}

} // namespace tirn

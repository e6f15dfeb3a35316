#pragma once

#include "base/SettingsSuite.h"

#include <QFile>
#include <QString>

namespace tirn::test {

// Removes a settings file as a test's fresh start: what this process set is written first, so
// that a write still on its way cannot bring the file back after it is gone.
inline void removeSettingsFile(const QString& path)
{
    (void)SettingsSuite(path).synchronize();
    QFile::remove(path);
}

} // namespace tirn::test

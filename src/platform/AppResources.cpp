#include "platform/AppResources.h"

#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tirn {

QString AppResources::path(const QString& name)
{
    if (!AppPaths::isBareFileName(name))
        return {};
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tirn");
#ifdef TIRN_BUILD_RESOURCE_DIR
    folders << QStringLiteral(TIRN_BUILD_RESOURCE_DIR);
#endif
    for (const QString& folder : folders) {
        const QFileInfo file(folder + QLatin1Char('/') + name);
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

} // namespace tirn

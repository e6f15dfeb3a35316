#pragma once

#include <QIcon>
#include <QString>

namespace tirn {

// Maps the symbol names the screens use to icons of the desktop's theme.
class SymbolIcons {
public:
    static QIcon icon(const QString& symbolName);
    static QString themeName(const QString& symbolName);
};

} // namespace tirn

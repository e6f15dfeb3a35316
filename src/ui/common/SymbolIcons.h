#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tirn {

// Maps the symbol names the screens use to icons of the desktop's theme.
class SymbolIcons {
public:
    static QIcon icon(const QString& symbolName);
    // Makes the screens' bundled resources (":/tirn/…") available; safe to call often.
    static void ensureResources();
    static QString themeName(const QString& symbolName);
    // The resource of the symbol when we draw it ourselves; empty otherwise.
    static QString bundledPath(const QString& symbolName);
    // An SVG drawn in a single colour.
    static QPixmap tinted(const QString& svgPath, int size, const QColor& color, qreal devicePixelRatio = 1.0);
};

} // namespace tirn

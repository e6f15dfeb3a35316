#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace tirn {

// A symbol drawn in one colour, as symbol images are: the theme's icon for the symbol tinted
// with the colour, or a plain dot of that colour where the theme has none.
class SymbolGlyph {
public:
    static QPixmap pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio = 1.0);
};

} // namespace tirn

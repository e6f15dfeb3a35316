#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace tirn {

// A symbol drawn in one colour, as symbol images are (see SymbolIcons); a transparent square
// for a name the program does not ship.
class SymbolGlyph {
public:
    static QPixmap pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio = 1.0);
};

} // namespace tirn

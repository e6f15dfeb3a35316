/*
 * Passes a request for a one-colour symbol pixmap straight to SymbolIcons::glyph, with its
 * arguments unchanged.
 */
#include "ui/common/SymbolGlyph.h"

#include "ui/common/SymbolIcons.h"

namespace tirn {

QPixmap SymbolGlyph::pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio)
{
    return SymbolIcons::glyph(symbolName, color, size, devicePixelRatio);
}

} // namespace tirn

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace tirn {

// The symbols the screens draw, by their names (the names records and the other devices
// hold). Every one comes from what the program ships: our own drawings (SymbolPainter) or
// the one-colour SVGs of resources/symbols, tinted when drawn; never the desktop's icon
// theme, so that every desktop, themed or not, light or dark, shows the same pictures.
class SymbolIcons {
public:
    // The symbol in the palette's text colours (normal, selected, disabled); a null icon for
    // a name we do not ship.
    static QIcon icon(const QString& symbolName);
    // Makes the screens' bundled resources (":/tirn/…") available; safe to call often.
    static void ensureResources();
    // Draws the symbol in one colour, centred in `rect`. False, with nothing drawn, for a
    // name we do not ship.
    static bool paint(QPainter& painter, const QString& symbolName, const QRectF& rect, const QColor& color);
    // Whether `paint` draws something for the name.
    static bool knows(const QString& symbolName);
    // Every name we ship a picture for, sorted.
    static QStringList names();
    // The same on a transparent square of `side` logical pixels (empty when nobody draws it).
    static QPixmap glyph(const QString& symbolName, const QColor& color, int side, qreal devicePixelRatio = 1.0);
    // The resource of the symbol when it is one of our SVGs; empty otherwise.
    static QString bundledPath(const QString& symbolName);
    // An SVG drawn in a single colour.
    static QPixmap tinted(const QString& svgPath, int size, const QColor& color, qreal devicePixelRatio = 1.0);
};

} // namespace tirn

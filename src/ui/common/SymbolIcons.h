#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <optional>

class QPainter;
class QRectF;

namespace tirn {

// Maps the symbol names the screens use to icons of the desktop's theme.
class SymbolIcons {
public:
    static QIcon icon(const QString& symbolName);
    // Makes the screens' bundled resources (":/tirn/…") available; safe to call often.
    static void ensureResources();
    static QString themeName(const QString& symbolName);
    // The one-colour theme icon that stands for a mode or preset symbol; none for other names.
    static std::optional<QString> symbolicName(const QString& symbolName);
    // Draws the symbol in one colour, centred in `rect`: our own drawing, else our bundled
    // SVG, else the theme's icon. False, with nothing drawn, when none of them has it.
    static bool paint(QPainter& painter, const QString& symbolName, const QRectF& rect, const QColor& color);
    // Whether `paint` draws something for the name.
    static bool knows(const QString& symbolName);
    // The same on a transparent square of `side` logical pixels (empty when nobody draws it).
    static QPixmap glyph(const QString& symbolName, const QColor& color, int side, qreal devicePixelRatio = 1.0);
    // The resource of the symbol when we draw it ourselves; empty otherwise.
    static QString bundledPath(const QString& symbolName);
    // An SVG drawn in a single colour.
    static QPixmap tinted(const QString& svgPath, int size, const QColor& color, qreal devicePixelRatio = 1.0);
};

} // namespace tirn

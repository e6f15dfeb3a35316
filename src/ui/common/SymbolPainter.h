#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tirn {

// Draws the handful of symbols that the dictation screens and the overlay use, as vector
// shapes, so that they look the same whatever icon theme the desktop has (or none).
class SymbolPainter {
public:
    // True when `name` is one of the symbols drawn here.
    static bool knows(const QString& name);
    // Every symbol drawn here.
    static QStringList names();
    // Draws the symbol centred in `rect`, filling at most its shorter side.
    static void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
    // The symbol as a square pixmap of `size` logical pixels at the given device pixel ratio.
    static QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
};

} // namespace tirn

#include "ui/common/SymbolIcons.h"

#include "ui/common/SymbolPainter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

// The screens' resources live in a static library: referencing their initialiser keeps the
// linker from dropping them.
static void initUiResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(symbols);
}

namespace tirn {

void SymbolIcons::ensureResources()
{
    static const bool done = (initUiResources(), true);
    Q_UNUSED(done);
}

QStringList SymbolIcons::names()
{
    ensureResources();
    static const QStringList all = [] {
        QStringList names = SymbolPainter::names();
        const QStringList files =
            QDir(QStringLiteral(":/tirn/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files);
        for (const QString& file : files)
            names.append(file.chopped(4));
        names.sort();
        names.removeDuplicates();
        return names;
    }();
    return all;
}

QString SymbolIcons::bundledPath(const QString& symbolName)
{
    ensureResources();
    const QString path = QStringLiteral(":/tirn/symbols/") + symbolName + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QPixmap SymbolIcons::tinted(const QString& svgPath, int size, const QColor& color, qreal devicePixelRatio)
{
    // Grids and lists draw the same few symbols over and over: each tint is parsed once.
    const QString key =
        QStringLiteral("tirn-symbol:%1:%2:%3:%4").arg(svgPath).arg(size).arg(color.rgba(), 0, 16).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QSvgRenderer renderer(svgPath);
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool SymbolIcons::paint(QPainter& painter, const QString& symbolName, const QRectF& rect, const QColor& color)
{
    if (symbolName.isEmpty() || rect.isEmpty())
        return false;
    if (SymbolPainter::knows(symbolName)) {
        SymbolPainter::paint(painter, symbolName, rect, color);
        return true;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = qMax(1, qRound(qMin(rect.width(), rect.height())));
    const QRectF target(rect.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
    const QString path = bundledPath(symbolName);
    if (!path.isEmpty()) {
        painter.drawPixmap(target, tinted(path, side, color, ratio), QRectF(0, 0, side * ratio, side * ratio));
        return true;
    }
    return false;
}

bool SymbolIcons::knows(const QString& symbolName)
{
    if (symbolName.isEmpty())
        return false;
    return SymbolPainter::knows(symbolName) || !bundledPath(symbolName).isEmpty();
}

QPixmap SymbolIcons::glyph(const QString& symbolName, const QColor& color, int side, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, symbolName, QRectF(0, 0, side, side), color);
    return pixmap;
}

QIcon SymbolIcons::icon(const QString& symbolName)
{
    if (!knows(symbolName))
        return {};
    const QPalette palette = QApplication::palette();
    const QColor normal = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor selected = palette.color(QPalette::Active, QPalette::HighlightedText);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    // Every page draws the same symbols again each time it is built: each is drawn once in
    // each of the palette's colours (a new palette draws them anew).
    static QHash<QString, QIcon> drawn;
    const QString key = QStringLiteral("%1:%2:%3:%4")
                            .arg(symbolName)
                            .arg(normal.rgba(), 0, 16)
                            .arg(selected.rgba(), 0, 16)
                            .arg(disabled.rgba(), 0, 16);
    if (const auto known = drawn.constFind(key); known != drawn.constEnd())
        return *known;
    QIcon icon;
    for (const int size : {16, 18, 24, 32, 48}) {
        for (const qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(glyph(symbolName, normal, size, ratio), QIcon::Normal);
            icon.addPixmap(glyph(symbolName, selected, size, ratio), QIcon::Selected);
            icon.addPixmap(glyph(symbolName, disabled, size, ratio), QIcon::Disabled);
        }
    }
    drawn.insert(key, icon);
    return icon;
}

} // namespace tirn

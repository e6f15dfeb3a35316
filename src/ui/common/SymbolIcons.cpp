/*
 * Finds a symbol by name and draws it in one colour, as a direct painting, a pixmap or an icon.
 * The common path is SymbolIcons::paint: names SymbolPainter knows go to its vector code, the
 * others are looked up as SVG resources. The glyph method calls it on a transparent pixmap, and
 * the icon engine uses one or the other when Qt asks for a picture. Finished pixmaps are kept in
 * QPixmapCache, with separate key prefixes for icons and tinted SVGs. Resources must be registered
 * before a lookup, so names and bundledPath do that first.
 */
#include "ui/common/SymbolIcons.h"

#include "ui/common/SymbolPainter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

// The screens' resources live in a static library: referencing their initialiser keeps the
// linker from dropping them.
static void initUiResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // tirn.
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(symbols);
}

namespace tirn {

namespace {

// A symbol drawn at the size and in the mode a painter asks for, when it first asks: making
// the icon costs nothing, so a screen full of buttons opens at once.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor normal, QColor selected, QColor disabled)
        : m_name(std::move(name)), m_normal(normal), m_selected(selected), m_disabled(disabled)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        SymbolIcons::paint(*painter, m_name, rect, color(mode));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Symbols are square, so a 24 × 16 request gives a side of 16; the lower bound of 1 avoids
        // an empty pixmap.
        const int side = std::max(1, std::min(size.width(), size.height()));
        const QColor tint = color(mode);
        // The key holds all that the picture depends on, so icons with the same name and tint
        // share one pixmap. Anything new that changes the drawing must be added to it.
        const QString key =
            QStringLiteral("tirn-icon:%1:%2:%3:%4").arg(m_name).arg(side).arg(tint.rgba(), 0, 16).arg(scale);
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        const QPixmap drawn = SymbolIcons::glyph(m_name, tint, side, scale);
        QPixmapCache::insert(key, drawn);
        return drawn;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(18, 18), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }
    QString key() const override { return QStringLiteral("SymbolIconEngine"); }

private:
    QColor color(QIcon::Mode mode) const
    {
        switch (mode) {
        case QIcon::Selected:
            return m_selected;
        case QIcon::Disabled:
            return m_disabled;
        default:
            return m_normal;
        }
    }

    QString m_name;
    QColor m_normal, m_selected, m_disabled;
};

} // namespace

void SymbolIcons::ensureResources()
{
    // The comma expression makes the call the initialiser of a static, so it runs on the first
    // call only.
    static const bool done = (initUiResources(), true);
    Q_UNUSED(done);
}

QStringList SymbolIcons::names()
{
    // Must come before the list is built: the list is built once, and would lack the SVG names for
    // the whole run if the directory were not there yet.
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
        // SourceIn keeps the alpha of what the SVG drew and replaces its colours, so the fill
        // tints the shape and leaves the background transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), color);
    }
    // Set after painting, so that the rendering and the fill above both work in the pixmap's real
    // pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool SymbolIcons::paint(QPainter& painter, const QString& symbolName, const QRectF& rect, const QColor& color)
{
    if (symbolName.isEmpty() || rect.isEmpty())
        return false;
    // The vector drawing wins when an SVG of the same name exists too.
    if (SymbolPainter::knows(symbolName)) {
        SymbolPainter::paint(painter, symbolName, rect, color);
        return true;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = qMax(1, qRound(qMin(rect.width(), rect.height())));
    const QRectF target(rect.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
    const QString path = bundledPath(symbolName);
    if (!path.isEmpty()) {
        // The source rectangle counts the pixmap's real pixels, the target logical ones: a 20 × 16
        // rect at ratio 2 gives side 16, a 32 × 32 source and a target inset by 2 on the left and
        // right.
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
    // Set before painting, so the symbol is placed in logical units: side 24 at ratio 2 gives 48 ×
    // 48 pixels, still addressed as 0 to 24.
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
    // The colours are copied into the engine here, so an icon keeps them if the palette changes
    // later. QIcon takes ownership of the engine.
    const QPalette palette = QApplication::palette();
    return QIcon(new SymbolIconEngine(symbolName, palette.color(QPalette::Active, QPalette::WindowText),
                                      palette.color(QPalette::Active, QPalette::HighlightedText),
                                      palette.color(QPalette::Disabled, QPalette::WindowText)));
}

} // namespace tirn

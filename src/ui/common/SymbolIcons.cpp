#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

// The screens' resources live in a static library: referencing their initialiser keeps the
// linker from dropping them.
static void initUiResources() { Q_INIT_RESOURCE(resources); }

namespace tirn {

void SymbolIcons::ensureResources()
{
    static const bool done = (initUiResources(), true);
    Q_UNUSED(done);
}

QString SymbolIcons::themeName(const QString& symbolName)
{
    static const QHash<QString, QString> names = {
        {"mic.fill", "audio-input-microphone"},
        {"record.circle.fill", "media-record"},
        {"doc.on.doc", "edit-copy"},
        {"trash", "edit-delete"},
        {"gearshape", "preferences-system"},
        {"square.and.arrow.down", "document-save"},
        {"arrow.clockwise", "view-refresh"},
        {"xmark", "window-close"},
        {"checkmark", "object-select"},
        {"plus", "list-add"},
        {"minus", "list-remove"},
        {"magnifyingglass", "edit-find"},
        {"note.text", "text-x-generic"},
        {"book", "accessories-dictionary"},
        {"chart.bar", "office-chart-bar"},
        {"clock", "document-open-recent"},
    };
    return names.value(symbolName, symbolName);
}

QString SymbolIcons::bundledPath(const QString& symbolName)
{
    ensureResources();
    const QString path = QStringLiteral(":/tirn/symbols/") + symbolName + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QPixmap SymbolIcons::tinted(const QString& svgPath, int size, const QColor& color, qreal devicePixelRatio)
{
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
    return pixmap;
}

QIcon SymbolIcons::icon(const QString& symbolName)
{
    // Our own drawings first, in the text colours of the palette, so that every desktop
    // shows the same symbols; the icon theme only for names we do not draw.
    const QString path = bundledPath(symbolName);
    if (path.isEmpty())
        return QIcon::fromTheme(themeName(symbolName));
    const QPalette palette = QApplication::palette();
    const QColor normal = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor selected = palette.color(QPalette::Active, QPalette::HighlightedText);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    QIcon icon;
    for (const int size : {16, 18, 24, 32, 48}) {
        for (const qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(tinted(path, size, normal, ratio), QIcon::Normal);
            icon.addPixmap(tinted(path, size, selected, ratio), QIcon::Selected);
            icon.addPixmap(tinted(path, size, disabled, ratio), QIcon::Disabled);
        }
    }
    return icon;
}

} // namespace tirn

#include "ui/common/SymbolGlyph.h"

#include "ui/common/SymbolIcons.h"

#include <QPainter>

namespace tirn {

QPixmap SymbolGlyph::pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio)
{
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = SymbolIcons::icon(symbolName);
    if (!icon.isNull()) {
        painter.drawPixmap(0, 0, icon.pixmap(device, device));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), color);
    } else {
        const qreal d = device * 0.55;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF((device - d) / 2, (device - d) / 2, d, d));
    }
    painter.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace tirn

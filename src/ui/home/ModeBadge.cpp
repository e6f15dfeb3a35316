/*
 * Paints a rounded square in a mode's colour with an emoji or a symbol on it. setMode() copies
 * what it needs from the mode into fields and paintEvent() draws from those alone, so a later
 * change to the mode shows only after another setMode().
 */
#include "ui/home/ModeBadge.h"

#include "core/EmojiText.h"
#include "model/TranscriptionMode.h"
#include "ui/common/SymbolPainter.h"

#include <QHash>
#include <QPainter>

namespace tirn {

ModeBadge::ModeBadge(int size, double cornerRadius, QWidget* parent) : QWidget(parent), m_radius(cornerRadius)
{
    setFixedSize(size, size);
    m_fill = colorForKey(QStringLiteral("default"));
    m_foreground = Qt::white;
}

QColor ModeBadge::colorForKey(const QString& key)
{
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("red"), QColor(0xFF, 0x3B, 0x30)},    {QStringLiteral("orange"), QColor(0xFF, 0x95, 0x00)},
        {QStringLiteral("yellow"), QColor(0xFF, 0xCC, 0x00)}, {QStringLiteral("green"), QColor(0x34, 0xC7, 0x59)},
        {QStringLiteral("mint"), QColor(0x00, 0xC7, 0xBE)},   {QStringLiteral("teal"), QColor(0x30, 0xB0, 0xC7)},
        {QStringLiteral("cyan"), QColor(0x32, 0xAD, 0xE6)},   {QStringLiteral("blue"), QColor(0x00, 0x7A, 0xFF)},
        {QStringLiteral("indigo"), QColor(0x58, 0x56, 0xD6)}, {QStringLiteral("purple"), QColor(0xAF, 0x52, 0xDE)},
        {QStringLiteral("pink"), QColor(0xFF, 0x2D, 0x55)},   {QStringLiteral("brown"), QColor(0xA2, 0x84, 0x5E)},
        {QStringLiteral("gray"), QColor(0x8E, 0x8E, 0x93)},   {QStringLiteral("black"), QColor(0x1C, 0x1C, 0x1E)},
    };
    return colours.value(key, QColor(0x00, 0x7A, 0xFF));
}

void ModeBadge::setMode(const std::shared_ptr<TranscriptionMode>& mode)
{
    // Set the fallbacks first: a null mode, or one with no usable emoji or symbol, ends as a
    // waveform, white on blue when there is no mode.
    m_emoji.clear();
    m_symbol = QStringLiteral("waveform");
    m_fill = colorForKey(QStringLiteral("default"));
    m_foreground = Qt::white;
    if (mode) {
        m_fill = colorForKey(mode->iconBackgroundColorRaw);
        // "default" means white for the foreground, but colorForKey() turns it into blue. Without
        // this test the symbol would vanish on a default badge, blue on blue.
        if (mode->iconForegroundColorRaw != QLatin1String("default"))
            m_foreground = colorForKey(mode->iconForegroundColorRaw);
        m_emoji = EmojiText::leadingEmoji(mode->emoji).value_or(QString());
        // A name the painter does not know keeps the waveform set above.
        if (SymbolPainter::knows(mode->icon))
            m_symbol = mode->icon;
    }
    update();
}

void ModeBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // The emoji wins over the symbol. Its size follows the badge: a height of 40 gives 24 pixels.
    if (!m_emoji.isEmpty()) {
        QFont font = p.font();
        font.setPixelSize(int(height() * 0.6));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_emoji);
        return;
    }
    // A fifth is left free on each side: a width of 40 gives an inset of 8 and a symbol box of 24,
    // matching the emoji's share.
    const double inset = width() * 0.2;
    SymbolPainter::paint(p, m_symbol, QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_foreground);
}

} // namespace tirn

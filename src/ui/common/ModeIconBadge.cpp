/*
 * Paints a rounded square holding either an emoji or a symbol. The setters for a mode and for a
 * preset both reduce their source to four values and end in `setGlyph`, which stores them and asks
 * for a repaint. Colours are kept as keys and looked up at each paint, so a fallback follows the
 * widget's current palette.
 */
#include "ui/common/ModeIconBadge.h"

#include "model/PromptPreset.h"
#include "model/TranscriptionMode.h"
#include "ui/common/ColorSwatchPicker.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QtMath>

namespace tirn {

ModeIconBadge::ModeIconBadge(double size, double corner, QWidget* parent)
    : QWidget(parent), m_size(size), m_corner(corner)
{
    // Rounded up so that a fractional side is not cut: 22.5 gives a widget of 23, and the square
    // is still drawn at 22.5.
    setFixedSize(qCeil(size), qCeil(size));
}

ModeIconBadge* ModeIconBadge::forMode(const TranscriptionMode& mode, double size, double corner, QWidget* parent)
{
    auto* badge = new ModeIconBadge(size, corner, parent);
    badge->setMode(&mode);
    return badge;
}

ModeIconBadge* ModeIconBadge::forPreset(const PromptPreset& preset, double size, double corner, QWidget* parent)
{
    auto* badge = new ModeIconBadge(size, corner, parent);
    badge->setPreset(preset);
    return badge;
}

void ModeIconBadge::setMode(const TranscriptionMode* mode)
{
    if (!mode) {
        setGlyph(QStringLiteral("waveform"), std::nullopt, QStringLiteral("default"), QStringLiteral("default"));
        return;
    }
    // The strings are copied, not the pointer kept: a later change to the mode shows only after
    // another call.
    setGlyph(mode->icon, mode->emoji, mode->iconForegroundColorRaw, mode->iconBackgroundColorRaw);
}

void ModeIconBadge::setPreset(const PromptPreset& preset)
{
    // Only an absent value is replaced; a string that is present but empty goes through as it is.
    setGlyph(preset.icon.value_or(QStringLiteral("wand.and.stars")), preset.emoji,
             preset.iconForegroundColorRaw.value_or(QStringLiteral("default")),
             preset.iconBackgroundColorRaw.value_or(QStringLiteral("default")));
}

void ModeIconBadge::setGlyph(const QString& icon, const std::optional<QString>& emoji, const QString& foregroundKey,
                             const QString& backgroundKey)
{
    m_icon = icon;
    // This result alone decides what is painted: without a value, the symbol is drawn.
    m_emojiCharacter = GlyphLabel::emojiCharacter(emoji);
    m_foregroundKey = foregroundKey;
    m_backgroundKey = backgroundKey;
    update();
}

QColor ModeIconBadge::foregroundColor() const
{
    return ColorSwatchPicker::color(m_foregroundKey).value_or(palette().color(QPalette::Highlight));
}

QColor ModeIconBadge::backgroundColor() const
{
    return ColorSwatchPicker::color(m_backgroundKey).value_or(palette().color(QPalette::Base));
}

QSize ModeIconBadge::sizeHint() const
{
    return QSize(qCeil(m_size), qCeil(m_size));
}

void ModeIconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath clip;
    clip.addRoundedRect(square, m_corner, m_corner);
    // The clip rounds the corners of the background and of the glyph alike.
    p.setClipPath(clip);
    p.fillRect(square, backgroundColor());
    const double glyph = glyphSize();
    if (m_emojiCharacter) {
        // A badge of 40 has a glyph of 22, which at 96 dots per inch makes 22 * 72 / 96 = 16.5
        // points.
        QFont font = p.font();
        // The glyph's size is in the badge's own units, whatever the screen's dots per inch.
        font.setPointSizeF(glyph * 72.0 / logicalDpiY());
        font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(square, Qt::AlignCenter, *m_emojiCharacter);
        return;
    }
    // Centred: a badge of 40 leaves (40 - 22) / 2 = 9 on each side.
    const QRectF box(square.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph));
    SymbolIcons::paint(p, m_icon, box, foregroundColor());
}

} // namespace tirn

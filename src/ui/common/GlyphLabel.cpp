/*
 * Turns a title, a symbol name and an optional emoji into the text and picture of a menu entry or
 * button. text() and icon() both ask emojiCharacter(), so a label shows its emoji or its symbol,
 * not both.
 */
#include "ui/common/GlyphLabel.h"

#include "core/EmojiText.h"
#include "model/PromptPreset.h"
#include "ui/common/SymbolIcons.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPalette>

namespace tirn {

GlyphLabel::GlyphLabel(QString title, QString icon, std::optional<QString> emoji)
    : m_title(std::move(title)), m_icon(std::move(icon)), m_emoji(std::move(emoji))
{
}

GlyphLabel GlyphLabel::forPreset(const PromptPreset& preset)
{
    return GlyphLabel(preset.name, preset.icon.value_or(QStringLiteral("wand.and.stars")), preset.emoji);
}

bool GlyphLabel::isEmoji(const QString& character)
{
    return EmojiText::isEmoji(character);
}

std::optional<QString> GlyphLabel::emojiCharacter(const std::optional<QString>& emoji)
{
    return EmojiText::leadingEmoji(emoji);
}

QString GlyphLabel::text() const
{
    if (const auto emoji = emojiCharacter())
        return *emoji + QLatin1Char(' ') + m_title;
    return m_title;
}

QIcon GlyphLabel::icon() const
{
    // A stored emoji text that yields no emoji character counts as none, and the symbol is then
    // drawn.
    if (emojiCharacter() || !SymbolIcons::knows(m_icon))
        return {};
    const QPalette palette = QApplication::palette();
    const struct {
        QIcon::Mode mode;
        QColor color;
    } modes[] = {
        {QIcon::Normal, palette.color(QPalette::Active, QPalette::WindowText)},
        {QIcon::Active, palette.color(QPalette::Active, QPalette::HighlightedText)},
        {QIcon::Selected, palette.color(QPalette::Active, QPalette::HighlightedText)},
        {QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::WindowText)},
    };
    QIcon icon;
    // Four modes at three sizes make twelve pixmaps, their colours fixed at this call; a later
    // palette change needs a new icon.
    for (const int size : {16, 24, 32}) {
        for (const auto& m : modes) {
            icon.addPixmap(SymbolIcons::glyph(m_icon, m.color, size, 2.0), m.mode);
        }
    }
    return icon;
}

void GlyphLabel::apply(QAction* action) const
{
    // Qt takes a single "&" as the mark of a shortcut letter, so "R&D" is set as "R&&D".
    action->setText(QString(text()).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setIcon(icon());
}

void GlyphLabel::apply(QAbstractButton* button) const
{
    button->setText(QString(text()).replace(QLatin1Char('&'), QStringLiteral("&&")));
    button->setIcon(icon());
}

} // namespace tirn

#pragma once

#include <QIcon>
#include <QString>

#include <optional>

class QAbstractButton;
class QAction;

namespace tirn {

class PromptPreset;

// A title preceded by its record's emoji, or by its symbol when the record has no emoji:
// how a prompt preset is offered as a menu entry or a button. It sets no font or colour of
// its own; the menu or button around it does.
class GlyphLabel {
public:
    GlyphLabel(QString title, QString icon, std::optional<QString> emoji);
    // The preset's name, its symbol (else "wand.and.stars") and its emoji.
    static GlyphLabel forPreset(const PromptPreset& preset);

    // Whether one character (grapheme) shows as an emoji: a single code point must have
    // emoji presentation, a sequence must start with an emoji.
    static bool isEmoji(const QString& character);
    // The first character of the trimmed text when it is an emoji; the rest never shows.
    static std::optional<QString> emojiCharacter(const std::optional<QString>& emoji);

    std::optional<QString> emojiCharacter() const { return emojiCharacter(m_emoji); }
    // "😀 title" with an emoji, else the title alone.
    QString text() const;
    // The symbol in the palette's text colours; null with an emoji or an unknown symbol.
    QIcon icon() const;
    // Text and icon onto a menu entry (an "&" in the title stays a plain "&") or a button.
    void apply(QAction* action) const;
    void apply(QAbstractButton* button) const;

    const QString& title() const { return m_title; }
    const QString& symbol() const { return m_icon; }

private:
    QString m_title;
    QString m_icon;
    std::optional<QString> m_emoji;
};

} // namespace tirn

/*
 * Recognizes emoji by the Unicode properties of a character's first code point, and picks a
 * leading emoji out of a longer text.
 */
#include "core/EmojiText.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace tirn {

bool EmojiText::isEmoji(const QString& character)
{
    if (character.isEmpty())
        return false;
    const QList<uint> scalars = character.toUcs4();
    if (scalars.isEmpty())
        return false;
    const UChar32 first = UChar32(scalars.first());
    // A digit such as "1" carries the general emoji property but not emoji presentation, so alone
    // it is refused.
    if (scalars.size() == 1)
        return u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION);
    return u_hasBinaryProperty(first, UCHAR_EMOJI);
}

std::optional<QString> EmojiText::leadingEmoji(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Cutting at a grapheme boundary keeps joined sequences and skin tones whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    const QString first = trimmed.left(end > 0 ? end : trimmed.size());
    if (!isEmoji(first))
        return std::nullopt;
    return first;
}

} // namespace tirn

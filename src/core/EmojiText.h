#pragma once

#include <QString>

#include <optional>

namespace tirn {

// Whether a short text shows as an emoji, for the labels that put a mode's emoji before
// its name.
class EmojiText {
public:
    // True when the first code point of `character` is an emoji: for a character of a single
    // code point it must have emoji presentation, for one of several it must be an emoji.
    // False for an empty string.
    static bool isEmoji(const QString& character);
    // The first character (grapheme) of the trimmed value when that character is an emoji.
    static std::optional<QString> leadingEmoji(const std::optional<QString>& value);
};

} // namespace tirn

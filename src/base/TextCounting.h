#pragma once

#include <QString>

namespace tirn {

// The word and character counts that statistics use everywhere.
namespace text_counting {

// Raised whenever the counting rules change: stored counts made by older rules are then
// made again.
inline constexpr int rulesVersion = 1;

// Runs between white-space characters: a character (grapheme cluster) is white space when
// its first code point has the Unicode White_Space property (line breaks included).
qint64 words(const QString& text);
// User-perceived characters (extended grapheme clusters), white space included.
qint64 characters(const QString& text);
// The first `count` user-perceived characters of the text (the whole text when shorter).
QString prefix(const QString& text, qint64 count);

} // namespace text_counting
} // namespace tirn

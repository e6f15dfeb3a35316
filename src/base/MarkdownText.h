#pragma once

#include "base/StyledText.h"

#include <QString>

namespace tirn {

// Light Markdown (bold, italics, strikethrough, headings, bullets) in plain text: its markers
// found, stripped for one-line displays, or turned into styles. Obeys "markdownStylingEnabled"
// (standard settings; absent counts as on).
struct MarkdownText {
    static bool isStylingEnabled();
    // The six constructs applied: markers removed, styles set.
    static StyledText styled(const QString& text, double bodyPointSize);
    static QString stripMarkers(const QString& text);
    static bool containsMarkdown(const QString& text);
    // The text without its Markdown markers, or unchanged (also when styling is off).
    static QString plainText(const QString& text);
};

} // namespace tirn

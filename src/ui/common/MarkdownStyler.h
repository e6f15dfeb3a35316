#pragma once

#include <QList>
#include <QString>

namespace tirn {

// What the editor's styling pass decides for each character of a line of Markdown source.
// The source itself is never changed: markup is only hidden or dimmed.
struct MarkdownCharStyle {
    enum class Markup { none, dimmed, hidden };
    int headingLevel = 0; // 0: not in a heading line
    bool bold = false;
    bool italic = false;
    bool strikethrough = false;
    bool listMarker = false;
    Markup markup = Markup::none;

    bool operator==(const MarkdownCharStyle&) const = default;
};

// The part of the text that the user has selected, in positions of the whole text. A bare
// caret has length 0; a negative location means there is no selection at all.
struct MarkdownSelection {
    qsizetype location = -1;
    qsizetype length = 0;
};

class MarkdownStyler {
public:
    // Styles one line (no line break inside) that starts at `lineStart` in the whole text.
    // `focused` is whether the editor has the keyboard focus: without it no markup shows.
    static QList<MarkdownCharStyle> styleLine(const QString& line, qsizetype lineStart,
                                              const MarkdownSelection& selection, bool focused);
    // Whether the markup of the span [start, start + length) is shown dimmed rather than hidden.
    static bool isCaretInside(qsizetype spanStart, qsizetype spanLength, bool focused,
                              const MarkdownSelection& selection);
    // Point size added to the body size for a heading of this level (1 to 6).
    static double headingSizeIncrease(int level);
    // Headings of levels 1 and 2 are bold, deeper ones semibold.
    static bool headingIsBold(int level);
};

} // namespace tirn

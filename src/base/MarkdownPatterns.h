#pragma once

#include <QRegularExpression>

namespace tirn {

// The light Markdown the application understands, shared by everything that styles or strips
// it, so that the editor and the clipboard agree on what a heading or a span is. Compiled once
// per process; read-only afterwards.
struct MarkdownPatterns {
    // Group 1: the number signs; group 2: the heading text. At most three leading blanks; a
    // no-break or narrow no-break space may follow the signs.
    QRegularExpression heading;
    // Group 1: the marker ("-", "*" or a number with its full stop).
    QRegularExpression listMarker;
    // Group 1 of each: the content between the markers, on one line.
    QRegularExpression boldItalic;
    QRegularExpression bold;
    QRegularExpression italic;
    QRegularExpression strikethrough;

    static const MarkdownPatterns& shared();
};

} // namespace tirn

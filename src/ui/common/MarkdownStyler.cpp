#include "ui/common/MarkdownStyler.h"

#include "base/MarkdownPatterns.h"

#include <QRegularExpression>

namespace tirn {

namespace {

using Markup = MarkdownCharStyle::Markup;

void setMarkup(QList<MarkdownCharStyle>& styles, qsizetype from, qsizetype to, Markup markup)
{
    for (qsizetype i = from; i < to; ++i)
        styles[i].markup = markup;
}

struct InlineKind {
    bool bold;
    bool italic;
    bool strikethrough;
};

void styleInlineSpans(QList<MarkdownCharStyle>& styles, const QRegularExpression& pattern, const QString& line,
                      qsizetype lineStart, const MarkdownSelection& selection, bool focused, InlineKind kind)
{
    auto it = pattern.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.lastCapturedIndex() < 1)
            continue;
        const qsizetype start = m.capturedStart(0), end = m.capturedEnd(0);
        const qsizetype contentStart = m.capturedStart(1), contentEnd = m.capturedEnd(1);
        const Markup markup = MarkdownStyler::isCaretInside(lineStart + start, end - start, focused, selection)
            ? Markup::dimmed
            : Markup::hidden;
        setMarkup(styles, start, contentStart, markup);
        setMarkup(styles, contentEnd, end, markup);
        for (qsizetype i = contentStart; i < contentEnd; ++i) {
            styles[i].bold = styles[i].bold || kind.bold;
            styles[i].italic = styles[i].italic || kind.italic;
            styles[i].strikethrough = styles[i].strikethrough || kind.strikethrough;
        }
    }
}

} // namespace

bool MarkdownStyler::isCaretInside(qsizetype spanStart, qsizetype spanLength, bool focused,
                                   const MarkdownSelection& selection)
{
    if (!focused || selection.location < 0)
        return false;
    const qsizetype spanEnd = spanStart + spanLength;
    if (selection.length == 0) {
        // Markup shows once the character just before the caret belongs to the span.
        const qsizetype caret = selection.location;
        return spanStart < caret && caret <= spanEnd;
    }
    const qsizetype selectionEnd = selection.location + selection.length;
    return selection.location < spanEnd && spanStart < selectionEnd;
}

double MarkdownStyler::headingSizeIncrease(int level)
{
    switch (level) {
    case 1:
        return 9;
    case 2:
        return 6;
    case 3:
        return 3;
    default:
        return 2;
    }
}

bool MarkdownStyler::headingIsBold(int level)
{
    return level <= 2;
}

QList<MarkdownCharStyle> MarkdownStyler::styleLine(const QString& line, qsizetype lineStart,
                                                   const MarkdownSelection& selection, bool focused)
{
    QList<MarkdownCharStyle> styles(line.size());
    const MarkdownPatterns& patterns = MarkdownPatterns::shared();

    auto headings = patterns.heading.globalMatch(line);
    while (headings.hasNext()) {
        const QRegularExpressionMatch m = headings.next();
        if (m.lastCapturedIndex() < 2)
            continue;
        const int level = int(m.capturedLength(1));
        for (qsizetype i = m.capturedStart(0); i < m.capturedEnd(0); ++i)
            styles[i].headingLevel = level;
        const bool touched = isCaretInside(lineStart + m.capturedStart(0), m.capturedLength(0), focused, selection);
        setMarkup(styles, m.capturedStart(1), m.capturedStart(2), touched ? Markup::dimmed : Markup::hidden);
    }

    auto markers = patterns.listMarker.globalMatch(line);
    while (markers.hasNext()) {
        const QRegularExpressionMatch m = markers.next();
        if (m.lastCapturedIndex() < 1)
            continue;
        for (qsizetype i = m.capturedStart(1); i < m.capturedEnd(1); ++i)
            styles[i].listMarker = true;
    }

    styleInlineSpans(styles, patterns.boldItalic, line, lineStart, selection, focused, {true, true, false});
    styleInlineSpans(styles, patterns.bold, line, lineStart, selection, focused, {true, false, false});
    styleInlineSpans(styles, patterns.italic, line, lineStart, selection, focused, {false, true, false});
    styleInlineSpans(styles, patterns.strikethrough, line, lineStart, selection, focused, {false, false, true});
    return styles;
}

} // namespace tirn

/*
 * Counts words and user-perceived characters, and cuts text after a given number of them. All
 * three functions step over grapheme clusters with QTextBoundaryFinder, so a cut never splits a
 * letter from its combining accent.
 */
#include "base/TextCounting.h"

#include <QTextBoundaryFinder>

namespace tirn::text_counting {

namespace {

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t firstCodePoint(const QString& text, qsizetype at)
{
    const QChar c = text.at(at);
    // An unpaired surrogate falls through and is returned as it is, which is not white space.
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

// Calls `visit(start)` for the start of every grapheme cluster.
template <typename F>
void forEachCharacter(const QString& text, F visit)
{
    if (text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        visit(start);
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 when no boundary is left; stopping on any lack of progress rules
        // out an endless loop.
        if (next <= start)
            break;
        start = next;
    }
}

} // namespace

qint64 words(const QString& text)
{
    qint64 count = 0;
    bool inWord = false;
    forEachCharacter(text, [&](qsizetype start) {
        if (isWhiteSpace(firstCodePoint(text, start))) {
            inWord = false;
        } else if (!inWord) {
            // Only the first character of a run counts, punctuation included: "a - b" gives 3.
            inWord = true;
            ++count;
        }
    });
    return count;
}

qint64 characters(const QString& text)
{
    qint64 count = 0;
    forEachCharacter(text, [&](qsizetype) { ++count; });
    return count;
}

QString prefix(const QString& text, qint64 count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text; // never more characters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // Reached when clusters are longer than one unit: two accented letters of two units each,
        // with a count of 3, give boundaries 2, 4, then -1, so the whole text is returned.
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

} // namespace tirn::text_counting

/*
 * Finds light Markdown and either strips its markers or turns them into styles. Both results come
 * from the same passes, markerPasses, run over a document type that can remove and replace text:
 * PlainDoc for stripping, StyledText for styling. Each pass matches the text as the previous one
 * left it, so the order of the passes is part of the result. Only plainText obeys the styling
 * setting; the other conversions work whatever it says.
 */
#include "base/MarkdownText.h"

#include "base/MarkdownPatterns.h"
#include "base/SettingsSuite.h"

#include <QRegularExpression>

#include <functional>

namespace tirn {

namespace {

const QString kStylingKey = QStringLiteral("markdownStylingEnabled");

const MarkdownPatterns& patterns()
{
    return MarkdownPatterns::shared();
}

// Matches over the whole text, handed back last first so that edits never move a match
// still to be handled.
QList<QRegularExpressionMatch> matchesLastFirst(const QRegularExpression& re, const QString& text)
{
    QList<QRegularExpressionMatch> all;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        all.prepend(it.next());
    return all;
}

enum class Inline { boldItalic, bold, italic, strike };

// Styles the content while the match's positions still hold, then cuts the closing marker before
// the opening one, so that the first cut does not shift the second. In "a **b** c" the content is
// 4 to 5 and the match 2 to 7: two characters go at 5, then two at 2, leaving "a b c".
template <typename Doc>
void inlinePass(Doc& doc, QString& (*textOf)(Doc&), const QRegularExpression& re, Inline kind,
                const std::function<void(Doc&, qsizetype, qsizetype, Inline)>& style)
{
    for (const auto& m : matchesLastFirst(re, textOf(doc))) {
        if (m.lastCapturedIndex() < 1)
            continue;
        const qsizetype cStart = m.capturedStart(1), cEnd = m.capturedEnd(1);
        const qsizetype mStart = m.capturedStart(0), mEnd = m.capturedEnd(0);
        if (style)
            style(doc, cStart, cEnd, kind);
        doc.remove(cEnd, mEnd - cEnd);
        doc.remove(mStart, cStart - mStart);
    }
}

// Offers the same editing calls as StyledText, so that the templates below serve both.
struct PlainDoc {
    QString text;
    void remove(qsizetype p, qsizetype n) { text.remove(p, n); }
    void replace(qsizetype p, qsizetype n, const QString& w) { text.replace(p, n, w); }
};

QString& plainTextOf(PlainDoc& d)
{
    return d.text;
}
QString& styledTextOf(StyledText& d)
{
    return d.text;
}

// List markers must go before italics: in "* one *two*" the italic pattern would otherwise take "*
// one *" as a span. Headings come before the inline passes so that bold inside a "###" heading
// ends at weight 700, not the heading's 600.
template <typename Doc>
void markerPasses(Doc& doc, QString& (*textOf)(Doc&),
                  const std::function<void(Doc&, const QRegularExpressionMatch&)>& headingStyle,
                  const std::function<void(Doc&, qsizetype, qsizetype, Inline)>& inlineStyle)
{
    const MarkdownPatterns& p = patterns();
    for (const auto& m : matchesLastFirst(p.heading, textOf(doc))) {
        if (m.lastCapturedIndex() < 2)
            continue;
        if (headingStyle)
            headingStyle(doc, m);
        doc.remove(m.capturedStart(0), m.capturedStart(2) - m.capturedStart(0));
    }
    for (const auto& m : matchesLastFirst(p.listMarker, textOf(doc))) {
        if (m.lastCapturedIndex() < 1)
            continue;
        const QString marker = m.captured(1);
        // Numbered markers such as "1." stay as they are; only the one-character ones become a
        // bullet, which keeps the text's length.
        if (marker == QLatin1String("-") || marker == QLatin1String("*"))
            doc.replace(m.capturedStart(1), 1, QStringLiteral("•"));
    }
    inlinePass<Doc>(doc, textOf, p.boldItalic, Inline::boldItalic, inlineStyle);
    inlinePass<Doc>(doc, textOf, p.bold, Inline::bold, inlineStyle);
    inlinePass<Doc>(doc, textOf, p.italic, Inline::italic, inlineStyle);
    inlinePass<Doc>(doc, textOf, p.strikethrough, Inline::strike, inlineStyle);
}

} // namespace

bool MarkdownText::isStylingEnabled()
{
    return SettingsSuite::standard().boolean(kStylingKey).value_or(true);
}

StyledText MarkdownText::styled(const QString& text, double body)
{
    TextStyle base;
    base.pointSize = body;
    StyledText doc(text, base);
    const auto headingStyle = [body](StyledText& d, const QRegularExpressionMatch& m) {
        const int hashes = int(m.capturedLength(1));
        // With a body of 14 points, one to three signs give 23, 20 and 17 points, and four to six
        // give 16.
        const double add = hashes == 1 ? 9 : hashes == 2 ? 6 : hashes == 3 ? 3 : 2;
        const int weight = hashes <= 2 ? 700 : 600;
        for (qsizetype i = m.capturedStart(2); i < m.capturedEnd(2); ++i) {
            d.styles[i].pointSize = body + add;
            d.styles[i].weight = weight;
        }
    };
    // Each kind sets only its own attributes, so nested spans add up: in "**a ~~b~~**" the b ends
    // both bold and struck through.
    const auto inlineStyle = [](StyledText& d, qsizetype start, qsizetype end, Inline kind) {
        for (qsizetype i = start; i < end; ++i) {
            TextStyle& s = d.styles[i];
            if (kind == Inline::strike)
                s.strikethrough = true;
            if (kind == Inline::bold || kind == Inline::boldItalic)
                s.weight = 700;
            if (kind == Inline::italic || kind == Inline::boldItalic)
                s.italic = true;
        }
    };
    markerPasses<StyledText>(doc, styledTextOf, headingStyle, inlineStyle);
    return doc;
}

QString MarkdownText::stripMarkers(const QString& text)
{
    PlainDoc doc{text};
    // The null callbacks become empty functions, which the passes test before calling.
    markerPasses<PlainDoc>(doc, plainTextOf, nullptr, nullptr);
    return doc.text;
}

bool MarkdownText::containsMarkdown(const QString& text)
{
    const MarkdownPatterns& p = patterns();
    for (const QRegularExpression* re :
         {&p.boldItalic, &p.bold, &p.italic, &p.strikethrough, &p.heading, &p.listMarker})
        if (re->match(text).hasMatch())
            return true;
    return false;
}

QString MarkdownText::plainText(const QString& text)
{
    if (!isStylingEnabled())
        return text;
    // A cheap scan that spares ordinary text the six expressions; a hit only sends the text to the
    // passes, which decide what is a marker.
    static const QString signals_ = QStringLiteral("#*_`[~");
    for (const QChar c : text)
        if (signals_.contains(c))
            return stripMarkers(text);
    // Hyphens are common in prose, so one counts only at the start of a line and before a space.
    if (text.startsWith(QLatin1String("- ")) || text.contains(QLatin1String("\n- ")))
        return stripMarkers(text);
    return text;
}

} // namespace tirn

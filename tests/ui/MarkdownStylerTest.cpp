#include "ui/common/MarkdownStyler.h"

#include <gtest/gtest.h>

namespace tirn {

namespace {

using Markup = MarkdownCharStyle::Markup;

QString markupPattern(const QList<MarkdownCharStyle>& styles)
{
    // "h" hidden, "d" dimmed, "." shown as text.
    QString out;
    for (const auto& s : styles)
        out += s.markup == Markup::hidden ? QLatin1Char('h')
            : s.markup == Markup::dimmed  ? QLatin1Char('d')
                                          : QLatin1Char('.');
    return out;
}

QList<MarkdownCharStyle> unfocused(const QString& line)
{
    return MarkdownStyler::styleLine(line, 0, {}, false);
}

} // namespace

struct LineCase {
    const char* name;
    QString line;
    int headingLevel; // of the last character
    QString markup;   // h/d/. per character
};

TEST(MarkdownStyler, HeadingsTableOfCases)
{
    const QList<LineCase> cases = {
        {"seven number signs", QStringLiteral("####### Seven"), 0, QStringLiteral(".............")},
        {"signs without a blank", QStringLiteral("#Titre"), 0, QStringLiteral("......")},
        {"four leading blanks", QStringLiteral("    # Four"), 0, QStringLiteral("..........")},
        {"three leading blanks", QStringLiteral("   ## Deux"), 2, QStringLiteral("...hhh....")},
        {"no-break space", QStringLiteral("#\u00A0Titre"), 1, QStringLiteral("hh.....")},
        {"narrow no-break space", QStringLiteral("###\u202FTrois"), 3, QStringLiteral("hhhh.....")},
        {"tab and blanks", QStringLiteral("#\t  x"), 1, QStringLiteral("hhhh.")},
        {"signs with nothing after", QStringLiteral("## "), 0, QStringLiteral("...")},
        {"level six", QStringLiteral("###### Six"), 6, QStringLiteral("hhhhhhh...")},
    };
    for (const auto& c : cases) {
        const auto styles = unfocused(c.line);
        EXPECT_EQ(markupPattern(styles), c.markup) << c.name;
        EXPECT_EQ(styles.last().headingLevel, c.headingLevel) << c.name;
        if (c.headingLevel > 0) { // the whole line, leading blanks included, takes the heading font
            EXPECT_EQ(styles.first().headingLevel, c.headingLevel) << c.name;
        }
    }
}

TEST(MarkdownStyler, HeadingFontsByLevel)
{
    EXPECT_EQ(MarkdownStyler::headingSizeIncrease(1), 9);
    EXPECT_EQ(MarkdownStyler::headingSizeIncrease(2), 6);
    EXPECT_EQ(MarkdownStyler::headingSizeIncrease(3), 3);
    for (int level : {4, 5, 6}) {
        EXPECT_EQ(MarkdownStyler::headingSizeIncrease(level), 2);
        EXPECT_FALSE(MarkdownStyler::headingIsBold(level));
    }
    EXPECT_TRUE(MarkdownStyler::headingIsBold(1));
    EXPECT_TRUE(MarkdownStyler::headingIsBold(2));
    EXPECT_FALSE(MarkdownStyler::headingIsBold(3));
}

TEST(MarkdownStyler, InlineSpansTableOfCases)
{
    struct Case {
        const char* name;
        QString line;
        QString markup;
        QString bold, italic, strike; // "x" where the trait is set
    };
    const QList<Case> cases = {
        {"bold", QStringLiteral("a **b** c"), QStringLiteral("..hh.hh.."), QStringLiteral("....x...."),
         QStringLiteral("........."), QStringLiteral(".........")},
        {"bold italic hides six asterisks", QStringLiteral("***x***"), QStringLiteral("hhh.hhh"),
         QStringLiteral("...x..."), QStringLiteral("...x..."), QStringLiteral(".......")},
        {"italic", QStringLiteral("*i*"), QStringLiteral("h.h"), QStringLiteral("..."), QStringLiteral(".x."),
         QStringLiteral("...")},
        {"strikethrough", QStringLiteral("~~s~~"), QStringLiteral("hh.hh"), QStringLiteral("....."),
         QStringLiteral("....."), QStringLiteral("..x..")},
        {"nothing between the markers", QStringLiteral("****"), QStringLiteral("...."), QStringLiteral("...."),
         QStringLiteral("...."), QStringLiteral("....")},
        {"an unclosed span", QStringLiteral("**open"), QStringLiteral("......"), QStringLiteral("......"),
         QStringLiteral("......"), QStringLiteral("......")},
    };
    for (const auto& c : cases) {
        const auto styles = unfocused(c.line);
        EXPECT_EQ(markupPattern(styles), c.markup) << c.name;
        QString bold, italic, strike;
        for (const auto& s : styles) {
            bold += s.bold ? QLatin1Char('x') : QLatin1Char('.');
            italic += s.italic ? QLatin1Char('x') : QLatin1Char('.');
            strike += s.strikethrough ? QLatin1Char('x') : QLatin1Char('.');
        }
        EXPECT_EQ(bold, c.bold) << c.name;
        EXPECT_EQ(italic, c.italic) << c.name;
        EXPECT_EQ(strike, c.strike) << c.name;
    }
}

TEST(MarkdownStyler, ListMarkers)
{
    struct Case {
        QString line;
        QString marker;
    };
    const QList<Case> cases = {
        {QStringLiteral("- item"), QStringLiteral("x.....")},
        {QStringLiteral("  * item"), QStringLiteral("..x.....")},
        {QStringLiteral("12. item"), QStringLiteral("xxx.....")},
        {QStringLiteral("1) item"), QStringLiteral(".......")},
        {QStringLiteral("-item"), QStringLiteral(".....")},
    };
    for (const auto& c : cases) {
        QString marker;
        const auto styles = unfocused(c.line);
        for (const auto& s : styles) {
            marker += s.listMarker ? QLatin1Char('x') : QLatin1Char('.');
            EXPECT_EQ(s.markup, Markup::none) << c.line.toStdString(); // nothing of a list item hides
        }
        EXPECT_EQ(marker, c.marker) << c.line.toStdString();
    }
}

TEST(MarkdownStyler, CaretAndSelectionTouchRule)
{
    const QString line = QStringLiteral("# Titre"); // starts at 10 in the whole text
    const auto at = [&](qsizetype caret) {
        return markupPattern(MarkdownStyler::styleLine(line, 10, {caret, 0}, true)).left(2);
    };
    EXPECT_EQ(at(10), QStringLiteral("hh")); // just before the first sign
    EXPECT_EQ(at(11), QStringLiteral("dd"));
    EXPECT_EQ(at(17), QStringLiteral("dd")); // end of the line
    EXPECT_EQ(at(18), QStringLiteral("hh"));

    // A selection overlapping the span shows it; one that only meets its end does not.
    EXPECT_EQ(markupPattern(MarkdownStyler::styleLine(line, 10, {5, 6}, true)).left(2), QStringLiteral("dd"));
    EXPECT_EQ(markupPattern(MarkdownStyler::styleLine(line, 10, {5, 5}, true)).left(2), QStringLiteral("hh"));
    // Without the focus nothing shows, wherever the selection lies.
    EXPECT_EQ(markupPattern(MarkdownStyler::styleLine(line, 10, {12, 0}, false)).left(2), QStringLiteral("hh"));
    EXPECT_EQ(markupPattern(MarkdownStyler::styleLine(line, 10, {12, 0}, true)).left(2), QStringLiteral("dd"));
    EXPECT_FALSE(MarkdownStyler::isCaretInside(0, 5, true, {-1, 0}));

    // Each inline span follows its own extent.
    const QString spans = QStringLiteral("**a** *b*");
    EXPECT_EQ(markupPattern(MarkdownStyler::styleLine(spans, 0, {5, 0}, true)), QStringLiteral("dd.dd.h.h"));
    EXPECT_EQ(markupPattern(MarkdownStyler::styleLine(spans, 0, {7, 0}, true)), QStringLiteral("hh.hh.d.d"));
}

} // namespace tirn

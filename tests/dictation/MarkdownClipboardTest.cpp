/*
 * Checks how Markdown source becomes styled text, plain text, RTF and HTML, and which of these
 * forms a copy puts on the clipboard. Most tests pass a literal through MarkdownClipboard::styled
 * and compare the text and its per-character styles, or hand the result on to html. The copy test
 * reads the offered formats back from a NullClipboard. Two tests switch markdownStylingEnabled off
 * in the shared settings, and do so after the checks that need styling on.
 */
#include "dictation/MarkdownClipboard.h"

#include "base/SettingsSuite.h"
#include "core/RtfWriter.h"
#include "platform/null/NullClipboard.h"

#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace tirn {

namespace {
constexpr double kBody = 13.0;

// Gives the style at the first character of the first match of word, so a search text must not
// also occur earlier in t. A missing word fails the test but returns a default style, so -1 is not
// used as an index.
TextStyle styleAt(const StyledText& t, const QString& word)
{
    const qsizetype i = t.text.indexOf(word);
    EXPECT_GE(i, 0) << word.toStdString();
    return i >= 0 ? t.styles[i] : TextStyle{};
}
} // namespace

TEST(MarkdownClipboard, ConvertsTheSixConstructs)
{
    // Markers and look-alikes are mixed: the star in 2 * 3 stands between spaces and stays, while
    // a star or dash that opens a line becomes a bullet and keeps its indent.
    const StyledText t = MarkdownClipboard::styled(
        QStringLiteral("## Titre **gras**\n***both*** **bold** *it* ~~gone~~ 2 * 3\n1. one\n  * star\n- dash"), kBody);
    EXPECT_EQ(t.text, QStringLiteral("Titre gras\nboth bold it gone 2 * 3\n1. one\n  • star\n• dash"));
    // styleAt uses a position in text as an index into styles, so both must have the same length
    // once the markers are gone.
    EXPECT_EQ(t.styles.size(), t.text.size());

    const TextStyle title = styleAt(t, QStringLiteral("Titre"));
    EXPECT_EQ(title.pointSize, kBody + 6);
    EXPECT_EQ(title.weight, 700);
    const TextStyle gras = styleAt(t, QStringLiteral("gras"));
    EXPECT_EQ(gras.pointSize, kBody + 6); // bold inside a heading keeps its size
    EXPECT_TRUE(gras.isBold());

    const TextStyle both = styleAt(t, QStringLiteral("both"));
    EXPECT_TRUE(both.isBold());
    EXPECT_TRUE(both.italic);
    const TextStyle bold = styleAt(t, QStringLiteral("bold"));
    EXPECT_TRUE(bold.isBold());
    EXPECT_FALSE(bold.italic);
    // The trailing space matters: a bare "it" would first match inside "Titre" and return the
    // heading's style.
    const TextStyle it = styleAt(t, QStringLiteral("it "));
    EXPECT_TRUE(it.italic);
    EXPECT_FALSE(it.isBold());
    EXPECT_TRUE(styleAt(t, QStringLiteral("gone")).strikethrough);
    const TextStyle plain = styleAt(t, QStringLiteral("2 * 3"));
    EXPECT_EQ(plain, (TextStyle{kBody, 400, false, false}));
}

TEST(MarkdownClipboard, HeadingSizesAndSevenHashes)
{
    struct Case {
        const char* text;
        // Points added to the base size, so "# h" gives 13 + 9 = 22 and "###### h" gives 13 + 2 =
        // 15.
        double add;
        int weight;
    } cases[] = {{"# h", 9, 700}, {"## h", 6, 700}, {"### h", 3, 600}, {"#### h", 2, 600}, {"###### h", 2, 600}};
    for (const auto& c : cases) {
        const StyledText t = MarkdownClipboard::styled(QString::fromUtf8(c.text), kBody);
        EXPECT_EQ(t.text, QStringLiteral("h")) << c.text;
        EXPECT_EQ(t.styles[0].pointSize, kBody + c.add) << c.text;
        EXPECT_EQ(t.styles[0].weight, c.weight) << c.text;
    }
    // Seven hashes are one more than the deepest heading, so the line keeps them and does not
    // count as Markdown.
    EXPECT_EQ(MarkdownClipboard::styled(QStringLiteral("####### h"), kBody).text, QStringLiteral("####### h"));
    EXPECT_FALSE(MarkdownClipboard::containsMarkdown(QStringLiteral("####### h")));
}

TEST(MarkdownClipboard, PlainTextRemovesMarkersOnlyWhenSignalled)
{
    // The hyphen in mot-composé and the underscore in snake_case must not be taken for markers,
    // and a list may begin after an ordinary line.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"# Titre", "Titre"},
        {"Une phrase sans rien, avec un mot-composé.", "Une phrase sans rien, avec un mot-composé."},
        {"snake_case", "snake_case"},
        {"- item\n- other", "• item\n• other"},
        {"a\n- item", "a\n• item"},
        {"**x** ~~y~~", "x y"},
        {"1. first", "1. first"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownClipboard::plainText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    SettingsSuite::standard().setBoolean(QStringLiteral("markdownStylingEnabled"), false);
    EXPECT_EQ(MarkdownClipboard::plainText(QStringLiteral("# Titre")), QStringLiteral("# Titre"));
}

TEST(MarkdownClipboard, CopyOffersRichFormsOnlyForMarkdown)
{
    NullClipboard clipboard;
    MarkdownClipboard::copy(QStringLiteral("**x** ~~y~~"), clipboard);
    ClipboardContent c = clipboard.content();
    EXPECT_TRUE(c.has(QStringLiteral("text/rtf")));
    EXPECT_TRUE(c.has(QStringLiteral("text/html")));
    // The plain form keeps the source markers; the styling travels in the rich forms alone.
    EXPECT_EQ(c.plainText(), QStringLiteral("**x** ~~y~~"));
    const QByteArray rtf = c.data(QStringLiteral("text/rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("\\b x}"));
    EXPECT_TRUE(rtf.contains("\\strike y}"));
    EXPECT_FALSE(rtf.contains("**"));

    MarkdownClipboard::copy(QStringLiteral("Un prix de 2 * 3 euros, bien-être."), clipboard);
    c = clipboard.content();
    // A single format also shows that the rich forms of the previous copy are gone.
    EXPECT_EQ(c.formats.size(), 1);
    EXPECT_EQ(c.plainText(), QStringLiteral("Un prix de 2 * 3 euros, bien-être."));

    SettingsSuite::standard().setBoolean(QStringLiteral("markdownStylingEnabled"), false);
    MarkdownClipboard::copy(QStringLiteral("**x** ~~y~~"), clipboard);
    c = clipboard.content();
    EXPECT_EQ(c.formats.size(), 1);
    EXPECT_EQ(c.plainText(), QStringLiteral("**x** ~~y~~"));
}

TEST(RtfWriter, EscapesAnyText)
{
    StyledText t(QString::fromUtf8("a{b}\\c é😀\nz"), TextStyle{12, 400, true, false});
    const QByteArray rtf = RtfWriter::write(t);
    // RTF counts sizes in half-points, so 12 is written as fs24. Other characters go out as signed
    // 16-bit UTF-16 units with ? as the fallback: the emoji is the pair 55357 and 56832, and
    // subtracting 65536 gives -10179 and -8704.
    EXPECT_TRUE(rtf.contains("\\fs24\\i a\\{b\\}\\\\c \\u233?\\u-10179?\\u-8704?\\par\nz}")) << rtf.constData();
    // Walks the output as an RTF reader would: a backslash hides the character after it, so
    // escaped braces from the text do not count and the remaining ones must pair up.
    int depth = 0;
    bool escaped = false;
    for (char ch : rtf) {
        if (escaped) {
            escaped = false;
            continue;
        }
        if (ch == '\\')
            escaped = true;
        else if (ch == '{')
            ++depth;
        else if (ch == '}')
            --depth;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

TEST(MarkdownClipboard, HtmlEscapesText)
{
    const QByteArray html = MarkdownClipboard::html(MarkdownClipboard::styled(QStringLiteral("**<a&b>**"), kBody));
    EXPECT_TRUE(html.contains("font-weight:700"));
    EXPECT_TRUE(html.contains("&lt;a&amp;b&gt;"));
    EXPECT_FALSE(html.contains("<a&"));
    const QByteArray quoted =
        MarkdownClipboard::html(MarkdownClipboard::styled(QStringLiteral("dit \"oui\"\nfin"), kBody));
    EXPECT_TRUE(quoted.contains("dit &quot;oui&quot;<br>fin")) << quoted.toStdString();
}

// A Qt text field pastes the HTML form: what it reads back keeps the spaces the text has, an
// indented item's included.
TEST(MarkdownClipboard, TheHtmlFormKeepsTheSpacesAPasteReadsBack)
{
    // HTML folds runs of white space and drops it at the start of a line, so the rows cover
    // indents, a tab and a run of spaces inside a line.
    const struct {
        const char* in;
        const char* pasted;
    } cases[] = {
        {"* premier\n  * dessous\n    * plus bas", "• premier\n  • dessous\n    • plus bas"},
        {"- a\n\t- b", "• a\n\t• b"},
        {"**gras**   trois espaces", "gras   trois espaces"},
        {"1. un\n   2. deux", "1. un\n   2. deux"},
    };
    for (const auto& c : cases) {
        const QByteArray html = MarkdownClipboard::html(MarkdownClipboard::styled(QString::fromUtf8(c.in), kBody));
        EXPECT_EQ(QTextDocumentFragment::fromHtml(QString::fromUtf8(html)).toPlainText(), QString::fromUtf8(c.pasted))
            << c.in << '\n'
            << html.toStdString();
    }
}

} // namespace tirn

/*
 * Puts dictated text on the clipboard, adding HTML and RTF forms when styling is on and the text
 * contains Markdown. The text is parsed once into styled runs at the desktop's body size, and both
 * rich forms are produced from that result. Without Markdown, or when no RTF comes out, plain text
 * alone is set.
 */
#include "dictation/MarkdownClipboard.h"

#include "base/MarkdownText.h"
#include "core/RtfWriter.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace tirn {

namespace {

// Qt's escape of the markup characters (& < > "), and line breaks kept as breaks.
QString htmlEscaped(const QString& s)
{
    // Escaping must come first, or the inserted tags would be escaped too: "a<b", a line break and
    // "c" become "a&lt;b<br>c".
    return s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

double MarkdownClipboard::bodyPointSize()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const double size = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
        // Qt reports -1 for a font sized in pixels, so that case takes the fallback, as does
        // running without a GUI application.
        if (size > 0)
            return size;
    }
    return 13.0;
}

QByteArray MarkdownClipboard::html(const StyledText& text)
{
    // HTML folds runs of white space into one: an indented item would land flush left, and
    // two spaces between words would become one.
    QString out = QStringLiteral("<meta charset=\"utf-8\"><div style=\"white-space:pre-wrap\">");
    for (const auto& run : text.runs()) {
        const TextStyle& s = run.style;
        out += QStringLiteral("<span style=\"font-size:%1pt;font-weight:%2;font-style:%3;text-decoration:%4\">")
                   .arg(s.pointSize)
                   .arg(s.weight)
                   .arg(s.italic ? QStringLiteral("italic") : QStringLiteral("normal"))
                   .arg(s.strikethrough ? QStringLiteral("line-through") : QStringLiteral("none"));
        // The text is appended rather than passed through arg(), so a dictated "%1" stays literal.
        out += htmlEscaped(text.text.mid(run.start, run.length));
        out += QStringLiteral("</span>");
    }
    out += QStringLiteral("</div>");
    return out.toUtf8();
}

void MarkdownClipboard::copy(const QString& text, Clipboard& clipboard)
{
    if (MarkdownText::isStylingEnabled() && MarkdownText::containsMarkdown(text)) {
        const StyledText doc = MarkdownText::styled(text, bodyPointSize());
        const QByteArray rtf = RtfWriter::write(doc);
        if (!rtf.isEmpty()) {
            ClipboardContent content;
            content.set(QStringLiteral("text/html"), html(doc));
            content.set(QStringLiteral("text/rtf"), rtf);
            // The plain form keeps the Markdown markers, since it is the caller's text and not the
            // styled one.
            content.set(QStringLiteral("text/plain"), text.toUtf8());
            clipboard.setContent(content);
            return;
        }
    }
    clipboard.setContent(ClipboardContent::fromText(text));
}

} // namespace tirn

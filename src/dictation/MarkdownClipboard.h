#pragma once

#include "base/MarkdownText.h"
#include "platform/Clipboard.h"

#include <QString>

namespace tirn {

// Lets light Markdown (bold, italics, strikethrough, headings, bullets) leave the application
// readably: styled on the clipboard, or stripped of its markers for one-line displays.
// Obeys "markdownStylingEnabled" (standard settings; absent counts as on).
class MarkdownClipboard {
public:
    // Puts the text on the clipboard: with rich forms ("text/html", "text/rtf") beside the
    // caller's text as "text/plain" when it carries Markdown, else as plain text only.
    static void copy(const QString& text, Clipboard& clipboard = Clipboard::system());
    // The text without its Markdown markers, or unchanged.
    static QString plainText(const QString& text) { return MarkdownText::plainText(text); }

    static bool isStylingEnabled() { return MarkdownText::isStylingEnabled(); }
    static StyledText styled(const QString& text, double body) { return MarkdownText::styled(text, body); }
    static QString stripMarkers(const QString& text) { return MarkdownText::stripMarkers(text); }
    static bool containsMarkdown(const QString& text) { return MarkdownText::containsMarkdown(text); }
    static QByteArray html(const StyledText& text);
    // The size of the desktop's body text, in points.
    static double bodyPointSize();
};

} // namespace tirn

/*
 * Compiles the shared Markdown expressions on first use and hands out the same set afterwards.
 */
#include "base/MarkdownPatterns.h"

namespace tirn {

const MarkdownPatterns& MarkdownPatterns::shared()
{
    // The fields are filled by position, so this order must follow the struct's. The multiline
    // option lets "^" match at each line's start.
    static const MarkdownPatterns patterns{
        QRegularExpression(QStringLiteral(R"(^[ \t]{0,3}(#{1,6})[ \t\x{00A0}\x{202F}]+([^\n]+)$)"),
                           QRegularExpression::MultilineOption),
        QRegularExpression(QStringLiteral(R"(^[ \t]*([-*]|\d+\.)[ \t])"), QRegularExpression::MultilineOption),
        QRegularExpression(QStringLiteral(R"(\*{3}([^*\n]+)\*{3})")),
        QRegularExpression(QStringLiteral(R"(\*\*([^*\n]+)\*\*)")),
        QRegularExpression(QStringLiteral(R"((?<!\*)\*([^*\n]+)\*(?!\*))")),
        QRegularExpression(QStringLiteral(R"(~~([^~\n]+)~~)")),
    };
    return patterns;
}

} // namespace tirn

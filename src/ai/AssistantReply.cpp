/*
 * Cuts the first tagged block out of a model's reply and joins the text around it into the
 * discussion.
 */
#include "ai/AssistantReply.h"

namespace tirn {

AssistantReply AssistantReply::parse(const QString& reply, const QString& tag, const QString& fallback)
{
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype start = reply.indexOf(open);
    if (start < 0)
        return {reply.trimmed(), std::nullopt};
    const qsizetype bodyStart = start + open.size();
    const qsizetype end = reply.indexOf(close);
    if (end < 0 || end < bodyStart)
        return {reply.trimmed(), std::nullopt};
    const QString body = reply.mid(bodyStart, end - bodyStart).trimmed();
    // Only the ends are trimmed: "Here: " before the block and " Done" after it give "Here:
    // Done", with both inner spaces.
    QString text = (reply.left(start) + reply.mid(end + close.size())).trimmed();
    if (text.isEmpty())
        text = fallback;
    AssistantReply out{text, std::nullopt};
    // `body` is already trimmed, so a block of spaces leaves `proposal` unset rather than empty.
    if (!body.isEmpty())
        out.proposal = body;
    return out;
}

} // namespace tirn

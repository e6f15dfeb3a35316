/*
 * Reads the body of a transcript answer into items and joins their tokens into one string.
 * Decoding rejects the whole body when an entry has the wrong shape, but leaves absent members
 * empty. The joining step then skips items without a usable token and treats an item without a
 * type as a word.
 */
#include "speech/SpeechmaticsTranscript.h"

#include "speech/JsonAnswer.h"

namespace tirn::SpeechmaticsTranscript {

std::optional<Payload> decode(const QByteArray& body)
{
    const std::optional<QJsonObject> answer = json_answer::object(body);
    if (!answer)
        return std::nullopt;
    bool ok = true;
    Payload payload;
    const std::optional<QJsonArray> results = json_answer::array(*answer, QStringLiteral("results"), ok);
    if (!ok)
        return std::nullopt;
    // Absent results are still a valid answer; the caller sees an empty optional, not a decoding
    // failure.
    if (!results)
        return payload;
    QList<Item> items;
    for (const QJsonValue& value : *results) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject o = value.toObject();
        Item item;
        item.type = json_answer::string(o, QStringLiteral("type"), ok);
        item.attachesTo = json_answer::string(o, QStringLiteral("attaches_to"), ok);
        if (const auto alternatives = json_answer::array(o, QStringLiteral("alternatives"), ok)) {
            QList<Item::Alternative> list;
            for (const QJsonValue& alternative : *alternatives) {
                if (!alternative.isObject())
                    return std::nullopt;
                list.append({json_answer::string(alternative.toObject(), QStringLiteral("content"), ok)});
            }
            item.alternatives = list;
        }
        if (!ok)
            return std::nullopt;
        items.append(item);
    }
    payload.results = items;
    return payload;
}

QString assembleText(const QList<Item>& items)
{
    QString text;
    // True while the next token must follow directly: at the start and after an opening mark.
    // "Hello" "," "world" gives "Hello, world": the comma is added without a space and resets the
    // flag, so "world" gets one.
    bool suppressSpace = true;
    for (const Item& item : items) {
        if (!item.alternatives || item.alternatives->isEmpty())
            continue;
        // Only the first alternative is used; the others are ignored.
        const std::optional<QString>& token = item.alternatives->first().content;
        if (!token || token->isEmpty())
            continue;
        if (item.type == QLatin1String("punctuation")) {
            // A mark with any other attachment, or none, joins the text before it.
            if (item.attachesTo == QLatin1String("next")) {
                if (!suppressSpace)
                    text += QLatin1Char(' ');
                text += *token;
                suppressSpace = true;
            } else {
                text += *token;
                suppressSpace = false;
            }
        } else {
            if (!suppressSpace)
                text += QLatin1Char(' ');
            text += *token;
            suppressSpace = false;
        }
    }
    return text.trimmed();
}

} // namespace tirn::SpeechmaticsTranscript

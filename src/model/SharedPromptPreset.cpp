/*
 * Writes prompt presets as JSON in two ways: as a QJsonObject, and as bytes put together by hand
 * where member order matters. Both leave out optional members that are not set, so a member added
 * to one has to be added to the other. encodeList joins the byte form of each preset into an
 * array.
 */
#include "model/SharedPromptPreset.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tirn {

QJsonObject SharedPromptPreset::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("prompt"), prompt}};
    // Only an unset optional is skipped; one that holds an empty string is still written, as "".
    const auto put = [&](const char* k, const std::optional<QString>& v) {
        if (v)
            o.insert(QLatin1String(k), *v);
    };
    put("icon", icon);
    put("emoji", emoji);
    put("iconForegroundColorRaw", iconForegroundColorRaw);
    put("iconBackgroundColorRaw", iconBackgroundColorRaw);
    return o;
}

namespace {
// A JSON string literal, escaped the way the JSON writer escapes it.
QByteArray jsonString(const QString& text)
{
    // QJsonDocument takes only an array or object at the top, so the text is wrapped in a
    // one-element array and the two brackets are cut off again: ["a\"b"] becomes "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}
} // namespace

QByteArray SharedPromptPreset::toJsonBytes() const
{
    // QJsonObject would sort the members; the keyboard's document keeps field order.
    QByteArray out = "{";
    const auto member = [&](const char* key, const QString& value) {
        // Only the opening brace is there before the first member, so that one gets no comma.
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
        out += jsonString(value);
    };
    member("id", id);
    member("name", name);
    member("prompt", prompt);
    if (icon)
        member("icon", *icon);
    if (emoji)
        member("emoji", *emoji);
    if (iconForegroundColorRaw)
        member("iconForegroundColorRaw", *iconForegroundColorRaw);
    if (iconBackgroundColorRaw)
        member("iconBackgroundColorRaw", *iconBackgroundColorRaw);
    out += '}';
    return out;
}

QByteArray SharedPromptPreset::encodeList(const QList<SharedPromptPreset>& presets)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < presets.size(); ++i) {
        if (i > 0)
            out += ',';
        out += presets[i].toJsonBytes();
    }
    out += ']';
    return out;
}

} // namespace tirn

/*
 * Reads single members out of a JSON answer and keeps "not there" apart from "there with the wrong
 * type". A caller takes the root from object, passes one flag through the typed readers and tests
 * it after them, since both cases return an absent value.
 */
#include "speech/JsonAnswer.h"

#include <QJsonDocument>

namespace tirn::json_answer {

namespace {

// The member's value, absent when missing or null; `ok` cleared when present but not `type`.
std::optional<QJsonValue> member(const QJsonObject& o, const QString& key, QJsonValue::Type type, bool& ok)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // The flag is only ever cleared, so the caller sets it to true before the first read, and a
    // later good member cannot hide an earlier bad one. Reading {"text": 5} as a string clears it;
    // {"text": null} leaves it as it was.
    if (v.type() != type) {
        ok = false;
        return std::nullopt;
    }
    return v;
}

} // namespace

std::optional<QJsonObject> object(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> string(const QJsonObject& o, const QString& key, bool& ok)
{
    const auto v = member(o, key, QJsonValue::String, ok);
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

std::optional<QJsonObject> childObject(const QJsonObject& o, const QString& key, bool& ok)
{
    const auto v = member(o, key, QJsonValue::Object, ok);
    return v ? std::optional<QJsonObject>(v->toObject()) : std::nullopt;
}

std::optional<QJsonArray> array(const QJsonObject& o, const QString& key, bool& ok)
{
    const auto v = member(o, key, QJsonValue::Array, ok);
    return v ? std::optional<QJsonArray>(v->toArray()) : std::nullopt;
}

} // namespace tirn::json_answer

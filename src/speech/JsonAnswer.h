#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tirn::json_answer {

// A provider's answer read the lenient way: every member may be missing or null, but a
// member that holds another type makes the answer undecodable.

// The body as a JSON object; absent when it is not one.
std::optional<QJsonObject> object(const QByteArray& body);

// A text member; absent when missing or null. `ok` turns false when it holds another type.
std::optional<QString> string(const QJsonObject& o, const QString& key, bool& ok);
std::optional<QJsonObject> childObject(const QJsonObject& o, const QString& key, bool& ok);
std::optional<QJsonArray> array(const QJsonObject& o, const QString& key, bool& ok);

} // namespace tirn::json_answer

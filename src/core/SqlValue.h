#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

namespace tirn {

// One SQLite value as it crosses the binding layer: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

inline bool isNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }

} // namespace tirn

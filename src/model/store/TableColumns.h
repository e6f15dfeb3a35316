#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"

#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace tirn {

class RecordType;
class SqliteDatabase;

// The columns a type's table holds in a store file of this version, each with its SQL type:
// the declared ones, then the folded copies of the searchable ones, then the derived values.
class TableColumns {
public:
    static std::vector<std::pair<QString, QString>> of(const RecordType& type);
    // The names of the columns the table `table` (quoted) holds in the file itself, in lower
    // case.
    static Expected<QSet<QString>, StoreError> stored(SqliteDatabase& db, const QString& table);
};

} // namespace tirn

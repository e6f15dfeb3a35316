#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"

#include <vector>

namespace tirn {

class RecordType;
class SqliteDatabase;

// A store file of an earlier version read while another program holds its write lock, so that
// its schema cannot change yet: views of the connection's own (temporary: nothing of the file
// changes) stand for each of its tables as this version has it, the columns the file lacks read
// as null and a table it lacks as empty, and since a name is looked for among the temporary
// ones first, every read of the connection goes through them. They go before the file is
// prepared (`drop`), which makes the tables whole. The connection's thread.
class EarlierSchemaViews {
public:
    static Expected<void, StoreError> make(SqliteDatabase& db, const std::vector<const RecordType*>& types);
    static void drop(SqliteDatabase& db, const std::vector<const RecordType*>& types);
};

} // namespace tirn

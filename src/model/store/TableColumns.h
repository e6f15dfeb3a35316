#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace tirn {

class RecordType;

// The columns a type's table holds in a store file of this version, each with its SQL type:
// the declared ones, then the folded copies of the searchable ones, then the derived values.
class TableColumns {
public:
    static std::vector<std::pair<QString, QString>> of(const RecordType& type);
};

} // namespace tirn

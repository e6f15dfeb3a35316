#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tirn {

// The trigram index over a folded text column: an FTS5 table whose content is the column's own
// table, kept in step by three triggers (named after the index, with "_insert", "_delete" and
// "_update"). The store's searchable columns have one, and so do the parts of their long texts.
class TrigramIndex {
public:
    // The statements that make the index `index` (unquoted) over the folded column `folded` of
    // `table` (both quoted), whose rows `rowid` names. `following`, given a trigger's row ("new"
    // or "old"), says which rows the triggers follow; none: every row.
    static QStringList statements(const QString& index, const QString& table, const QString& rowid,
                                  const QString& folded, const std::function<QString(const QString&)>& following = {});
};

} // namespace tirn

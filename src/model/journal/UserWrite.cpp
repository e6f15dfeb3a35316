/*
 * Builds the text keys that tell records apart, maps write kinds to stored names and back, and
 * merges successive writes of one record. The merge walks entries in order and remembers, by
 * record key, where the last unfolded write stands. It changes the entries in place and returns
 * the moves, so that a journal file already holding the earlier writes can be brought in line.
 */
#include "model/journal/UserWrite.h"

#include "model/RecordType.h"

#include <QHash>

#include <algorithm>

namespace tirn {

namespace {

// The leading letter keeps types apart: the text 5 gives t5 and the number 5 gives i5.
QString valueKey(const SqlValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return QLatin1Char('t') + *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QLatin1Char('i') + QString::number(*number);
    return QStringLiteral("-");
}

struct Place {
    size_t entry = 0;
    size_t write = 0;
};

} // namespace

QString UserWrite::recordKey() const
{
    return recordOf() + QLatin1Char('/') + QString::number(rowID);
}

QString UserWrite::recordOf() const
{
    return (type ? type->name() : QString()) + QLatin1Char('/') + valueKey(recordID);
}

QString UserWrite::textKey(size_t column) const
{
    return recordOf() + QLatin1Char('#') + QString::number(column);
}

// The pointer is into this write's values, so it holds only until they change.
const SqlValue* UserWrite::valueOf(size_t column) const
{
    const auto it = std::find(columns.begin(), columns.end(), column);
    return it == columns.end() ? nullptr : &values[size_t(it - columns.begin())];
}

// The journal's file stores these names, so changing one leaves kindNamed unable to read entries
// written before.
QString UserWrite::kindName(Kind kind)
{
    switch (kind) {
    case Kind::insert:
        return QStringLiteral("insert");
    case Kind::update:
        return QStringLiteral("update");
    case Kind::remove:
        return QStringLiteral("remove");
    case Kind::removeRows:
        return QStringLiteral("removeRows");
    }
    return {};
}

bool UserWrite::kindNamed(const QString& name, Kind& kind)
{
    for (const Kind k : {Kind::insert, Kind::update, Kind::remove, Kind::removeRows}) {
        if (kindName(k) == name) {
            kind = k;
            return true;
        }
    }
    // An unknown name leaves the caller's kind as it was.
    return false;
}

std::vector<UserWriteEntry::Fold> UserWriteEntry::fold(std::vector<UserWriteEntry>& entries, bool intoInserts)
{
    std::vector<Fold> folds;
    // The last write of each record that is not folded, so far.
    QHash<QString, Place> last;
    for (size_t e = 0; e < entries.size(); ++e) {
        for (size_t w = 0; w < entries[e].writes.size(); ++w) {
            UserWrite& write = entries[e].writes[w];
            if (write.folded || write.kind == UserWrite::Kind::removeRows)
                continue;
            const QString key = write.recordKey();
            const auto found = last.constFind(key);
            if (write.kind == UserWrite::Kind::update && found != last.constEnd()) {
                UserWrite& earlier = entries[found->entry].writes[found->write];
                if (earlier.kind == UserWrite::Kind::update) {
                    Fold made{entries[found->entry].sequence, found->write, entries[e].sequence, w, {}};
                    for (size_t i = 0; i < earlier.columns.size(); ++i) {
                        // The later value wins. If columns 0 and 1 were written, then 1 alone, the
                        // later write keeps its own 1, takes 0, and addedColumns is {0}.
                        if (write.valueOf(earlier.columns[i]))
                            continue;
                        write.columns.push_back(earlier.columns[i]);
                        write.values.push_back(earlier.values[i]);
                        made.addedColumns.push_back(earlier.columns[i]);
                    }
                    earlier.folded = true;
                    folds.push_back(std::move(made));
                } else if (intoInserts && earlier.kind == UserWrite::Kind::insert) {
                    for (size_t i = 0; i < write.columns.size(); ++i) {
                        const auto at = std::find(earlier.columns.begin(), earlier.columns.end(), write.columns[i]);
                        if (at != earlier.columns.end())
                            earlier.values[size_t(at - earlier.columns.begin())] = write.values[i];
                    }
                    write.folded = true;
                    folds.push_back({entries[e].sequence, w, entries[found->entry].sequence, found->write, {}});
                    // The insert stays the last write of its record, so the next update goes into
                    // it too.
                    continue;
                }
            }
            // Inserts and removes are remembered as well, so an update after a remove is not
            // merged with one before it.
            last.insert(key, Place{e, w});
        }
    }
    return folds;
}

} // namespace tirn

#pragma once

#include "base/SqlValue.h"
#include "model/MemberKey.h"
#include "model/PersistentModel.h"
#include "model/SqlCodec.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tirn {

enum class ColumnOption {
    none = 0,
    indexed = 1,         // an index on the column (never unique)
    externalStorage = 2, // a blob kept in a file beside the store; the row holds the file's name
    searchable = 4,      // text found ignoring case and accents (a folded copy kept beside it)
};

inline ColumnOption operator|(ColumnOption a, ColumnOption b)
{
    return ColumnOption(int(a) | int(b));
}
inline bool hasOption(ColumnOption set, ColumnOption o)
{
    return (int(set) & int(o)) != 0;
}

// One stored field: its column and how to read it from and write it into an object.
struct RecordColumn {
    QString name;
    ColumnType type = ColumnType::text;
    ColumnOption options = ColumnOption::none;
    MemberKey member;
    std::function<SqlValue(const PersistentModel&)> read;
    std::function<void(PersistentModel&, const SqlValue&)> write; // keeps the default on an unusable value
};

// A value the store keeps in a hidden column of each row, computed from the whole object
// and written in the same statement as the row, so that SQLite can aggregate it without
// reading what it was computed from. `version` names the rules that compute it: raising it
// gives a new, empty column that the store fills again at open.
struct DerivedColumn {
    QString name;
    int version = 1;
    ColumnType type = ColumnType::integer;
    std::function<SqlValue(const PersistentModel&)> compute;
};

template <typename T, typename F>
DerivedColumn derived(const char* name, int version, ColumnType type, F compute)
{
    return {QString::fromLatin1(name), version, type,
            [compute](const PersistentModel& m) { return compute(static_cast<const T&>(m)); }};
}

// Declares one field of record type T stored in the column `name`. The field's C++ type
// picks its SQL type (SqlCodec).
template <typename T, typename V>
RecordColumn column(const char* name, V T::*member, ColumnOption options = ColumnOption::none)
{
    RecordColumn c;
    c.name = QString::fromLatin1(name);
    c.type = SqlCodec<V>::type;
    c.options = options;
    c.member = MemberKey::of(member);
    c.read = [member](const PersistentModel& m) { return SqlCodec<V>::encode(static_cast<const T&>(m).*member); };
    c.write = [member](PersistentModel& m, const SqlValue& v) {
        if (auto decoded = SqlCodec<V>::decode(v))
            static_cast<T&>(m).*member = std::move(*decoded);
    };
    return c;
}

// The stored shape of one record type: its name (also its table's name) and its columns.
// Declared once per type, e.g.
//   const RecordType& Foo::recordType() {
//       static const RecordType type = RecordType::define<Foo>("Foo", {
//           column("id", &Foo::id, ColumnOption::indexed),
//           column("name", &Foo::name),
//       });
//       return type;
//   }
// Columns may be added to a declaration later; they are never renamed or removed.
class RecordType {
public:
    // `indexes`: indexes over several columns, beside the columns marked `indexed`; they may
    // name derived values.
    template <typename T>
    static RecordType define(const char* name, std::vector<RecordColumn> columns, std::vector<QStringList> indexes = {},
                             std::vector<DerivedColumn> derivedColumns = {})
    {
        return RecordType(QString::fromLatin1(name), std::move(columns), std::move(indexes), std::move(derivedColumns),
                          [] { return std::unique_ptr<PersistentModel>(new T()); });
    }

    const QString& name() const { return m_name; }
    const std::vector<RecordColumn>& columns() const { return m_columns; }
    const std::vector<QStringList>& compositeIndexes() const { return m_indexes; }
    const std::vector<DerivedColumn>& derivedColumns() const { return m_derived; }
    int columnIndex(const QString& name) const;     // -1 when unknown
    int columnIndex(const MemberKey& member) const; // -1 when no column stores that member

    // The store's hidden column that holds the folded text of a searchable column; named
    // after the folding rules, so that new rules start from an empty column.
    static QString foldedColumn(const QString& column);
    // The trigram index over that folded text, which finds a needle of three characters or
    // more without reading the rows.
    QString searchIndexTable(const QString& column) const;
    static constexpr int searchIndexMinimumLength = 3;
    // The store's hidden column that holds a derived value; named after its rules' version.
    static QString derivedColumn(const DerivedColumn& column);
    // The hidden column of the derived value `name` (empty when the type has none).
    QString derivedColumn(const QString& name) const;

    // A new object with the declared defaults (the store's initialiser for loaded rows).
    std::unique_ptr<PersistentModel> makeEmpty() const { return m_factory(); }
    std::vector<SqlValue> encode(const PersistentModel& object) const;
    void decode(PersistentModel& object, const std::vector<SqlValue>& values) const;

    // The row number's column (never a declared field).
    static QString primaryKeyColumn() { return QStringLiteral("pk"); }

private:
    RecordType(QString name, std::vector<RecordColumn> columns, std::vector<QStringList> indexes,
               std::vector<DerivedColumn> derivedColumns, std::function<std::unique_ptr<PersistentModel>()> factory);

    QString m_name;
    std::vector<RecordColumn> m_columns;
    std::vector<QStringList> m_indexes;
    std::vector<DerivedColumn> m_derived;
    std::function<std::unique_ptr<PersistentModel>()> m_factory;
};

} // namespace tirn

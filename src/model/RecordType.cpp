/*
 * Checks a record declaration once, when its type is built, and then serves as the map between
 * objects and rows. Column and table names are joined into SQL as text, which is why a bad name
 * stops the program. The order of the declared columns is the shared contract: encode produces
 * values in that order and decode expects them in it. The naming functions derive the store's
 * hidden columns and search tables from the declared names and a rules version.
 */
#include "model/RecordType.h"

#include "base/SqliteDatabase.h"
#include "model/store/SearchText.h"

#include <QSet>

#include <algorithm>

namespace tirn {

// The arguments are moved into the members first, so the checks in the body must read the members;
// the parameters no longer hold the declaration.
RecordType::RecordType(QString name, std::vector<RecordColumn> columns, std::vector<QStringList> indexes,
                       std::vector<DerivedColumn> derivedColumns,
                       std::function<std::unique_ptr<PersistentModel>()> factory)
    : m_name(std::move(name)),
      m_columns(std::move(columns)),
      m_indexes(std::move(indexes)),
      m_derived(std::move(derivedColumns)),
      m_factory(std::move(factory))
{
    // A declaration mistake must not reach SQL: fail loudly at the first use of the type.
    Q_ASSERT(SqliteDatabase::isPlainIdentifier(m_name));
    // Names are compared in lower case because SQLite ignores case in column names: "Title" and
    // "title" would collide in one table.
    QSet<QString> seen;
    for (const auto& c : m_columns) {
        Q_ASSERT(SqliteDatabase::isPlainIdentifier(c.name));
        Q_ASSERT(c.name.compare(primaryKeyColumn(), Qt::CaseInsensitive) != 0);
        Q_ASSERT(!seen.contains(c.name.toLower()));
        seen.insert(c.name.toLower());
        Q_ASSERT(!hasOption(c.options, ColumnOption::externalStorage) || c.type == ColumnType::blob);
        Q_ASSERT(!hasOption(c.options, ColumnOption::searchable) || c.type == ColumnType::text);
    }
    for (const auto& index : m_indexes) {
        for (const auto& name : index)
            Q_ASSERT(columnIndex(name) >= 0
                     || std::any_of(m_derived.begin(), m_derived.end(), [&](const auto& d) { return d.name == name; }));
    }
    // Q_ASSERT does nothing in a release build, so the name checks are repeated with qFatal.
    // Duplicate names, option and type pairs and index members are checked by the assertions
    // alone.
    if (!SqliteDatabase::isPlainIdentifier(m_name))
        qFatal("invalid record type name");
    for (const auto& c : m_columns) {
        // A leading underscore is kept for the store's own hidden columns.
        if (!SqliteDatabase::isPlainIdentifier(c.name) || c.name.startsWith(QLatin1Char('_'))
            || c.name.compare(primaryKeyColumn(), Qt::CaseInsensitive) == 0)
            qFatal("invalid column name in a record declaration");
    }
    for (const auto& d : m_derived) {
        if (!SqliteDatabase::isPlainIdentifier(d.name) || d.version < 1 || !d.compute)
            qFatal("invalid derived column in a record declaration");
    }
}

// The match is case-sensitive, unlike the duplicate check in the constructor.
int RecordType::columnIndex(const QString& name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// With rules version 3, "title" gives "_folded3_title". The leading underscore can't clash with a
// declared column, as the constructor refuses such names.
QString RecordType::foldedColumn(const QString& column)
{
    return QStringLiteral("_folded%1_%2").arg(SearchText::rulesVersion).arg(column);
}

// The folded name brings its own underscore, so there are two in a row: "Note__folded3_title_fts"
// for rules version 3.
QString RecordType::searchIndexTable(const QString& column) const
{
    return m_name + QLatin1Char('_') + foldedColumn(column) + QStringLiteral("_fts");
}

QString RecordType::derivedColumn(const DerivedColumn& column)
{
    return QStringLiteral("_derived%1_%2").arg(column.version).arg(column.name);
}

QString RecordType::derivedColumn(const QString& name) const
{
    for (const auto& d : m_derived) {
        if (d.name == name)
            return derivedColumn(d);
    }
    return {};
}

int RecordType::columnIndex(const MemberKey& member) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].member == member)
            return static_cast<int>(i);
    }
    return -1;
}

// Position i holds column i, so a caller can pair the values with columns() by index.
std::vector<SqlValue> RecordType::encode(const PersistentModel& object) const
{
    std::vector<SqlValue> values;
    values.reserve(m_columns.size());
    for (const auto& c : m_columns)
        values.push_back(c.read(object));
    return values;
}

// Values are matched by position, not by name. When there are fewer values than columns, the
// remaining fields keep what the object already had; surplus values are ignored.
void RecordType::decode(PersistentModel& object, const std::vector<SqlValue>& values) const
{
    for (size_t i = 0; i < m_columns.size() && i < values.size(); ++i)
        m_columns[i].write(object, values[i]);
}

} // namespace tirn

#include "model/store/FetchQuery.h"

#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/SearchText.h"
#include "model/store/StoreUpgrade.h"
#include "model/store/TextParts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <map>

namespace tirn {

namespace {

QString q(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

// A list of values travels as one bound JSON array, so that the SQL text stays the same
// whatever its length.
std::optional<QString> jsonArray(const std::vector<SqlValue>& values)
{
    QJsonArray array;
    for (const auto& v : values) {
        if (const auto* i = std::get_if<qint64>(&v))
            array.append(*i);
        else if (const auto* d = std::get_if<double>(&v))
            array.append(*d);
        else if (const auto* s = std::get_if<QString>(&v))
            array.append(*s);
        else if (isNull(v))
            array.append(QJsonValue());
        else
            return std::nullopt;
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Every character QChar::isSpace accepts, for SQLite's trim().
const QString& whiteSpace()
{
    static const QString chars = [] {
        QString s;
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            if (QChar(char16_t(u)).isSpace())
                s.append(QChar(char16_t(u)));
        }
        return s;
    }();
    return chars;
}

// No character sorts after it: a needle followed by it bounds the texts that begin with the needle.
const QString& highestCharacter()
{
    static const QString highest = [] {
        const char32_t last = 0x10FFFF;
        return QString::fromUcs4(&last, 1);
    }();
    return highest;
}

// A short needle's newest rows: when this many of them hold it, reading the history newest
// first finds a page soon; otherwise its rows are looked up in the trigram index.
constexpr qint64 newestRowsSampled = 2000;
constexpr qint64 commonNeedleRows = 100;

// The needle as one phrase of the trigram index's query language: consecutive trigrams.
QString phrase(const QString& folded)
{
    return QLatin1Char('"') + QString(folded).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString comparison(ColumnMatch::Op op)
{
    switch (op) {
    case ColumnMatch::Op::less:
        return QStringLiteral(" < ?");
    case ColumnMatch::Op::lessOrEqual:
        return QStringLiteral(" <= ?");
    case ColumnMatch::Op::greater:
        return QStringLiteral(" > ?");
    case ColumnMatch::Op::greaterOrEqual:
        return QStringLiteral(" >= ?");
    default:
        return QStringLiteral(" = ?");
    }
}

} // namespace

Expected<FetchQuery, StoreError> FetchQuery::make(const RecordType& type, const std::vector<ColumnMatch>& where,
                                                  std::vector<OrderKey> order, const std::vector<qint64>& excludedRows,
                                                  std::optional<qint64> afterRow, const NeedleLookup& needles,
                                                  bool unindexedRows)
{
    FetchQuery query;
    query.m_type = &type;
    auto refuse = [&type](const QString& column) {
        return unexpected(StoreError{StoreError::Code::readFailed, 0, type.name() + QLatin1Char('.') + column});
    };
    // While the store's upgrade runs, the rows a searched column's index does not hold yet
    // (asked of the store once per column): every row when the store cannot say.
    std::map<QString, std::optional<qint64>> unindexed;
    const auto unindexedAfter = [&](const QString& column) -> std::optional<qint64> {
        if (!unindexedRows)
            return std::nullopt;
        if (auto known = unindexed.find(column); known != unindexed.end())
            return known->second;
        const std::optional<qint64> after =
            needles.unindexedAfter ? needles.unindexedAfter(column) : std::optional<qint64>(0);
        unindexed.emplace(column, after);
        return after;
    };
    // How a searched column's needle is looked for (asked of the store once per column).
    struct Choice {
        bool common = false;
        std::optional<QString> terms;
    };
    std::map<std::pair<QString, QString>, Choice> choices;
    const auto choose = [&](const QString& column, const QString& folded) -> const Choice& {
        const auto key = std::pair(column, folded);
        if (auto known = choices.find(key); known != choices.end())
            return known->second;
        Choice choice;
        // A needle many of the newest rows hold: they are read newest first until the page is
        // found, rather than every row holding it being listed first.
        choice.common = needles.common && !folded.isEmpty() && needles.common(column, folded, unindexedAfter(column));
        // A rare short needle lies in a trigram it begins, or in the text's last two characters:
        // both are indexed. The index folds case once more, so a needle it would change is
        // looked for in the rows.
        const bool indexed = folded.toUcs4().size() >= RecordType::searchIndexMinimumLength;
        if (!indexed && !choice.common && needles.terms && !folded.isEmpty() && folded == folded.toLower())
            choice.terms = needles.terms(column, folded);
        return choices.emplace(key, std::move(choice)).first->second;
    };
    const auto answeredByIndex = [&](const QString& column, const QString& folded) {
        const Choice& choice = choose(column, folded);
        const bool indexed = folded.toUcs4().size() >= RecordType::searchIndexMinimumLength;
        return !choice.common && (indexed || choice.terms.has_value());
    };
    // A search the trigram index answers names few rows: SQLite starts from them, the other
    // conditions and the order read off those rows, rather than walking every row in order to
    // test each against the index's list. While the upgrade runs, the rows the index does not
    // hold yet are read anyway, in the order shown, so that what is found comes as it is read.
    bool startFromIndex = false;
    if (!afterRow) {
        for (const auto& m : where) {
            const auto* needle = std::get_if<QString>(&m.value);
            if (m.op != ColumnMatch::Op::contains || !needle || type.columnIndex(m.column) < 0)
                continue;
            const QString folded = SearchText::folded(*needle);
            bool all = answeredByIndex(m.column, folded) && !unindexedAfter(m.column);
            for (const QString& other : m.alsoIn)
                all = all && type.columnIndex(other) >= 0 && answeredByIndex(other, folded) && !unindexedAfter(other);
            startFromIndex = startFromIndex || all;
        }
    }
    // An index SQLite may not take up: the rows come from elsewhere.
    const QString notFromIndex = afterRow || startFromIndex ? QStringLiteral("+") : QString();
    QStringList conditions;
    for (const auto& m : where) {
        const int index = type.columnIndex(m.column);
        if (index < 0)
            return refuse(m.column);
        const RecordColumn& c = type.columns()[static_cast<size_t>(index)];
        const bool external = hasOption(c.options, ColumnOption::externalStorage);
        if (external && m.op != ColumnMatch::Op::isNull && m.op != ColumnMatch::Op::isNotNull)
            return refuse(m.column);
        // Paging after a row walks the table in row order: a column's index would make SQLite
        // gather and sort every match for each page.
        const QString column = notFromIndex + q(c.name);
        switch (m.op) {
        case ColumnMatch::Op::isNull:
            conditions << column + QStringLiteral(" IS NULL");
            break;
        case ColumnMatch::Op::isNotNull:
            conditions << column + QStringLiteral(" IS NOT NULL");
            break;
        case ColumnMatch::Op::equal:
        case ColumnMatch::Op::less:
        case ColumnMatch::Op::lessOrEqual:
        case ColumnMatch::Op::greater:
        case ColumnMatch::Op::greaterOrEqual:
            conditions << column + comparison(m.op);
            query.m_values.push_back(m.value);
            break;
        case ColumnMatch::Op::between:
            conditions << column + QStringLiteral(" BETWEEN ? AND ?");
            query.m_values.push_back(m.value);
            query.m_values.push_back(m.upper);
            break;
        case ColumnMatch::Op::in: {
            const auto list = jsonArray(m.values);
            if (!list)
                return refuse(m.column);
            conditions << column + QStringLiteral(" IN (SELECT value FROM json_each(?))");
            query.m_values.push_back(*list);
            break;
        }
        case ColumnMatch::Op::notBlank:
            conditions << QStringLiteral("trim(%1, ?) <> ''").arg(column);
            query.m_values.push_back(whiteSpace());
            break;
        case ColumnMatch::Op::contains: {
            const auto* needle = std::get_if<QString>(&m.value);
            if (!hasOption(c.options, ColumnOption::searchable) || !needle)
                return refuse(m.column);
            const QString folded = SearchText::folded(*needle);
            // Long enough for the trigram index: it names the few candidate rows, so a needle
            // that no row holds costs no read of the history.
            const bool indexed = folded.toUcs4().size() >= RecordType::searchIndexMinimumLength;
            const auto matchIn = [&](const QString& column) {
                const Choice& choice = choose(column, folded);
                if (indexed && !choice.common) {
                    // One phrase of consecutive trigrams: exactly the rows whose text holds the needle.
                    const QString index = q(type.searchIndexTable(column));
                    query.m_values.push_back(phrase(folded));
                    return QStringLiteral("%1 IN (SELECT rowid FROM %2 WHERE %2 MATCH ?)")
                        .arg(q(RecordType::primaryKeyColumn()), index);
                }
                const std::optional<QString>& terms = choice.terms;
                if (terms) {
                    const QString table = q(type.name());
                    const QString pk = q(RecordType::primaryKeyColumn());
                    QStringList candidates;
                    if (!terms->isEmpty()) {
                        candidates << QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?")
                                          .arg(q(type.searchIndexTable(column)));
                        query.m_values.push_back(*terms);
                    }
                    if (folded.toUcs4().size() == 2) {
                        candidates
                            << QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(pk, table, foldedTail(column, 2));
                        query.m_values.push_back(folded);
                    } else {
                        candidates << QStringLiteral("SELECT %1 FROM %2 WHERE %3 BETWEEN ? AND ?")
                                          .arg(pk, table, foldedTail(column, 2));
                        query.m_values.push_back(folded);
                        query.m_values.push_back(folded + highestCharacter());
                        candidates
                            << QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(pk, table, foldedTail(column, 1));
                        query.m_values.push_back(folded);
                    }
                    return QStringLiteral("%1 IN (%2)").arg(pk, candidates.join(QStringLiteral(" UNION ALL ")));
                }
                query.m_values.push_back(folded);
                return QStringLiteral("instr(%1, ?) > 0").arg(q(RecordType::foldedColumn(column)));
            };
            const auto matchAnywhere = [&](const RecordColumn& searched) {
                QString found = matchIn(searched.name);
                // Long texts kept in parts are found through their parts' copies.
                const TextParts::Condition inParts = TextParts::contains(type, searched.name, folded);
                query.m_values.insert(query.m_values.end(), inParts.values.begin(), inParts.values.end());
                found = QStringLiteral("(%1 OR %2)").arg(found, inParts.sql);
                const std::optional<qint64> after = unindexedAfter(searched.name);
                if (!after)
                    return found;
                const StoreUpgrade::Unindexed unindexed = StoreUpgrade::unindexedCondition(searched, folded, *after);
                query.m_values.insert(query.m_values.end(), unindexed.values.begin(), unindexed.values.end());
                return QStringLiteral("(%1 OR (%2))").arg(found, unindexed.sql);
            };
            QStringList any{matchAnywhere(c)};
            for (const QString& other : m.alsoIn) {
                const int at = type.columnIndex(other);
                if (at < 0 || !hasOption(type.columns()[size_t(at)].options, ColumnOption::searchable))
                    return refuse(other);
                any << matchAnywhere(type.columns()[size_t(at)]);
            }
            conditions << (any.size() == 1
                               ? any.front()
                               : QStringLiteral("(") + any.join(QStringLiteral(" OR ")) + QStringLiteral(")"));
            break;
        }
        }
    }
    if (afterRow) {
        conditions << q(RecordType::primaryKeyColumn()) + QStringLiteral(" > ?");
        query.m_values.push_back(*afterRow);
    }
    if (!excludedRows.empty()) {
        std::vector<SqlValue> rows(excludedRows.begin(), excludedRows.end());
        conditions << q(RecordType::primaryKeyColumn()) + QStringLiteral(" NOT IN (SELECT value FROM json_each(?))");
        query.m_values.push_back(*jsonArray(rows));
    }
    if (!conditions.isEmpty())
        query.m_where = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

    QStringList keys;
    for (const auto& key : order) {
        if (key.column < 0 || size_t(key.column) >= type.columns().size())
            return refuse(QString::number(key.column));
        keys << (startFromIndex ? QStringLiteral("+") : QString()) + q(type.columns()[size_t(key.column)].name)
                + (key.order == SortOrder::reverse ? QStringLiteral(" DESC") : QString());
    }
    keys << q(RecordType::primaryKeyColumn());
    query.m_orderBy = QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
    return query;
}

QString FetchQuery::foldedTail(const QString& column, int characters)
{
    return QStringLiteral("substr(%1, -%2)").arg(q(RecordType::foldedColumn(column))).arg(characters);
}

FetchQuery::NeedleLookup FetchQuery::needleLookup(SqliteDatabase& db, const RecordType& type)
{
    NeedleLookup lookup;
    lookup.unindexedAfter = [&db, &type](const QString& column) -> std::optional<qint64> {
        // A store that cannot say has every row read through its text.
        return StoreUpgrade::unindexedAfter(db, type, column).value_or(std::optional<qint64>(0));
    };
    lookup.common = [&db, &type](const QString& column, const QString& folded, std::optional<qint64> unindexedAfter) {
        const QString table = q(type.name());
        const QString pk = q(RecordType::primaryKeyColumn());
        const QString copy = q(RecordType::foldedColumn(column));
        Expected<SqliteDatabase::Rows, StoreError> seen = unexpected(StoreError{});
        if (!unindexedAfter && folded.toUcs4().size() >= RecordType::searchIndexMinimumLength) {
            // A needle the trigram index answers, over rows it all holds: the index names the
            // newest rows that hold it without their texts being read (a page of long notes is
            // megabytes of text).
            seen = db.query(QStringLiteral("SELECT count(*) FROM (SELECT rowid FROM %1 WHERE %1 MATCH ? AND rowid > "
                                           "(SELECT max(%2) FROM %3) - ? LIMIT ?)")
                                .arg(q(type.searchIndexTable(column)), pk, table),
                            {phrase(folded), newestRowsSampled, commonNeedleRows});
        } else {
            // The newest rows may be past those the upgrade has reached: their text says.
            const QString text = unindexedAfter
                ? QStringLiteral("coalesce(%1, %2(%3))").arg(copy, SearchText::sqlFunctionName(), q(column))
                : copy;
            seen = db.query(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 > (SELECT max(%2) FROM "
                                           "%1) - ? AND instr(%3, ?) > 0 LIMIT ?)")
                                .arg(table, pk, text),
                            {newestRowsSampled, folded, commonNeedleRows});
        }
        // A sample that cannot be read leaves the needle to the rows, as a common one.
        return !seen || seen->empty() || seen->front().empty()
            || numeric(seen->front().front()).value_or(0) >= double(commonNeedleRows);
    };
    lookup.terms = [&db, &type](const QString& column, const QString& folded) -> std::optional<QString> {
        // The index's terms, listed without reading its rows; kept by the connection only.
        const QString index = type.searchIndexTable(column);
        const QString vocabulary = q(index + QStringLiteral("_terms"));
        // A reader's connection refuses every write: it makes this table of its own memory
        // only, and refuses again once it is made.
        auto queryOnly = db.query(QStringLiteral("PRAGMA query_only"));
        const bool reader = queryOnly && !queryOnly->empty() && !queryOnly->front().empty()
            && numeric(queryOnly->front().front()).value_or(0) != 0;
        if (reader && !db.exec(QStringLiteral("PRAGMA query_only=0")))
            return std::nullopt;
        const bool made =
            db.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.%1 USING fts5vocab(main, %2, 'row')")
                        .arg(vocabulary, q(index)))
                .has_value();
        if (reader && !db.exec(QStringLiteral("PRAGMA query_only=1")))
            return std::nullopt;
        if (!made)
            return std::nullopt;
        auto terms = db.query(QStringLiteral("SELECT term FROM temp.%1 WHERE term >= ? AND term <= ?").arg(vocabulary),
                              {folded, folded + highestCharacter() + highestCharacter()});
        if (!terms)
            return std::nullopt;
        QStringList phrases;
        for (const auto& row : *terms) {
            const auto* term = row.empty() ? nullptr : std::get_if<QString>(&row.front());
            if (term && term->startsWith(folded))
                phrases << QLatin1Char('"') + QString(*term).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                        + QLatin1Char('"');
        }
        return phrases.join(QStringLiteral(" OR "));
    };
    return lookup;
}

QString FetchQuery::selectSql(bool limited) const
{
    QStringList selected{q(RecordType::primaryKeyColumn())};
    for (const auto& c : m_type->columns())
        selected << q(c.name);
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), q(m_type->name()))
        + m_where + m_orderBy;
    if (limited)
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
    return sql;
}

QString FetchQuery::countSql() const
{
    return QStringLiteral("SELECT count(*) FROM %1").arg(q(m_type->name())) + m_where;
}

QString FetchQuery::sumSql(int column) const
{
    return QStringLiteral("SELECT total(%1) FROM %2").arg(q(m_type->columns()[size_t(column)].name), q(m_type->name()))
        + m_where;
}

std::vector<SqlValue> FetchQuery::values(qint64 limit, qint64 offset) const
{
    auto all = m_values;
    all.push_back(limit);
    all.push_back(offset);
    return all;
}

bool FetchQuery::matches(const RecordType& type, const PersistentModel& object, const std::vector<ColumnMatch>& where)
{
    for (const auto& m : where) {
        const int index = type.columnIndex(m.column);
        if (index < 0)
            return false;
        const SqlValue value = type.columns()[static_cast<size_t>(index)].read(object);
        if (m.op == ColumnMatch::Op::contains && !m.alsoIn.isEmpty()) {
            const auto* needle = std::get_if<QString>(&m.value);
            if (!needle)
                return false;
            const QString folded = SearchText::folded(*needle);
            bool any = false;
            for (const QString& name : QStringList{m.column} + m.alsoIn) {
                const int at = type.columnIndex(name);
                const SqlValue v = at < 0 ? SqlValue() : type.columns()[size_t(at)].read(object);
                const auto* text = std::get_if<QString>(&v);
                if (text && SearchText::folded(*text).contains(folded)) {
                    any = true;
                    break;
                }
            }
            if (!any)
                return false;
            continue;
        }
        if (m.op == ColumnMatch::Op::isNull) {
            if (!isNull(value))
                return false;
            continue;
        }
        // Every other condition is false on an absent value, as in SQL.
        if (isNull(value))
            return false;
        bool ok = true;
        switch (m.op) {
        case ColumnMatch::Op::isNull:
        case ColumnMatch::Op::isNotNull:
            break;
        case ColumnMatch::Op::equal:
            ok = !isNull(m.value) && compareSqlValues(value, m.value) == 0;
            break;
        case ColumnMatch::Op::less:
            ok = !isNull(m.value) && compareSqlValues(value, m.value) < 0;
            break;
        case ColumnMatch::Op::lessOrEqual:
            ok = !isNull(m.value) && compareSqlValues(value, m.value) <= 0;
            break;
        case ColumnMatch::Op::greater:
            ok = !isNull(m.value) && compareSqlValues(value, m.value) > 0;
            break;
        case ColumnMatch::Op::greaterOrEqual:
            ok = !isNull(m.value) && compareSqlValues(value, m.value) >= 0;
            break;
        case ColumnMatch::Op::between:
            ok = !isNull(m.value) && !isNull(m.upper) && compareSqlValues(value, m.value) >= 0
                && compareSqlValues(value, m.upper) <= 0;
            break;
        case ColumnMatch::Op::in:
            ok = std::any_of(m.values.begin(), m.values.end(),
                             [&](const SqlValue& v) { return !isNull(v) && compareSqlValues(value, v) == 0; });
            break;
        case ColumnMatch::Op::notBlank: {
            const auto* text = std::get_if<QString>(&value);
            ok = text && !text->trimmed().isEmpty();
            break;
        }
        case ColumnMatch::Op::contains: {
            const auto* text = std::get_if<QString>(&value);
            const auto* needle = std::get_if<QString>(&m.value);
            ok = text && needle && SearchText::contains(*text, *needle);
            break;
        }
        }
        if (!ok)
            return false;
    }
    return true;
}

std::optional<double> FetchQuery::numeric(const SqlValue& value)
{
    if (const auto* i = std::get_if<qint64>(&value))
        return double(*i);
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    return std::nullopt;
}

Expected<double, StoreError> FetchQuery::sum(const RecordType& type,
                                             const std::vector<std::shared_ptr<PersistentModel>>& objects,
                                             const QString& column)
{
    const int index = type.columnIndex(column);
    if (index < 0 || hasOption(type.columns()[size_t(index)].options, ColumnOption::externalStorage))
        return unexpected(StoreError{StoreError::Code::readFailed, 0, type.name() + QLatin1Char('.') + column});
    double total = 0;
    for (const auto& object : objects)
        total += numeric(type.columns()[size_t(index)].read(*object)).value_or(0);
    return total;
}

} // namespace tirn

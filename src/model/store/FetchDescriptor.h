#pragma once

#include "base/SqlValue.h"
#include "model/MemberKey.h"
#include "model/SqlCodec.h"

#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace tirn {

enum class SortOrder { forward, reverse };

// One sort key. Absent optionals sort first in forward order; UUIDs sort by their
// upper-case text. A key made from a stored field (`by`) is sorted by SQLite; a computed
// key (`byKey`) makes the whole sort run over the narrowed rows in memory.
template <typename T>
struct SortDescriptor {
    // Negative, zero or positive, like a three-way comparison.
    std::function<int(const T&, const T&)> compare;
    MemberKey member; // the stored field, when the key is one
    SortOrder order = SortOrder::forward;

    template <typename V>
    static SortDescriptor by(V T::*member, SortOrder order = SortOrder::forward)
    {
        return {[member, order](const T& a, const T& b) {
                    const int c = compareValues(a.*member, b.*member);
                    return order == SortOrder::forward ? c : -c;
                },
                MemberKey::of(member), order};
    }
    template <typename F>
    static SortDescriptor byKey(F key, SortOrder order = SortOrder::forward)
    {
        return {[key, order](const T& a, const T& b) {
                    const int c = compareValues(key(a), key(b));
                    return order == SortOrder::forward ? c : -c;
                },
                {},
                order};
    }

    template <typename V>
    static int compareValues(const V& a, const V& b)
    {
        if constexpr (std::is_same_v<V, QUuid>) {
            return compareValues(SqlCodec<QUuid>::encode(a), SqlCodec<QUuid>::encode(b));
        } else if constexpr (std::is_same_v<V, SqlValue>) {
            return compareSqlValues(a, b);
        } else if constexpr (std::is_same_v<V, QString>) {
            // SQLite orders text by its UTF-8 bytes, which is code point order.
            return compareCodePoints(a, b);
        } else {
            return a < b ? -1 : (b < a ? 1 : 0);
        }
    }
    template <typename V>
    static int compareValues(const std::optional<V>& a, const std::optional<V>& b)
    {
        if (!a || !b)
            return a ? 1 : (b ? -1 : 0);
        return compareValues(*a, *b);
    }
};

// A condition on a stored column, checked by SQLite on stored rows and by the context on
// the objects it holds, so that unsaved changes count. The column name must be one of the
// type's declared columns; values are always bound. As in SQL, a comparison with an
// absent value is false.
struct ColumnMatch {
    enum class Op {
        equal,
        isNull,
        isNotNull,
        less,
        lessOrEqual,
        greater,
        greaterOrEqual,
        between,
        in,
        contains,
        notBlank
    };
    QString column;
    Op op = Op::equal;
    SqlValue value;
    SqlValue upper;               // between: the inclusive upper bound
    std::vector<SqlValue> values; // in
    QStringList alsoIn;           // contains: further columns, any of which may hold the needle

    template <typename V>
    static ColumnMatch equal(const QString& column, const V& value)
    {
        return compared(column, Op::equal, value);
    }
    static ColumnMatch isNull(const QString& column) { return {column, Op::isNull, {}, {}, {}, {}}; }
    static ColumnMatch isNotNull(const QString& column) { return {column, Op::isNotNull, {}, {}, {}, {}}; }
    template <typename V>
    static ColumnMatch less(const QString& column, const V& value)
    {
        return compared(column, Op::less, value);
    }
    template <typename V>
    static ColumnMatch lessOrEqual(const QString& column, const V& value)
    {
        return compared(column, Op::lessOrEqual, value);
    }
    template <typename V>
    static ColumnMatch greater(const QString& column, const V& value)
    {
        return compared(column, Op::greater, value);
    }
    template <typename V>
    static ColumnMatch greaterOrEqual(const QString& column, const V& value)
    {
        return compared(column, Op::greaterOrEqual, value);
    }
    // Both bounds included.
    template <typename V>
    static ColumnMatch between(const QString& column, const V& lower, const V& upper)
    {
        return {column, Op::between, SqlCodec<V>::encode(lower), SqlCodec<V>::encode(upper), {}, {}};
    }
    template <typename V>
    static ColumnMatch in(const QString& column, const std::vector<V>& candidates)
    {
        ColumnMatch m{column, Op::in, {}, {}, {}, {}};
        for (const auto& c : candidates)
            m.values.push_back(SqlCodec<V>::encode(c));
        return m;
    }
    // The column's text holds `needle`, ignoring case and accents ("cafe" finds "Café").
    // Only for columns declared searchable.
    static ColumnMatch contains(const QString& column, const QString& needle)
    {
        return {column, Op::contains, needle, {}, {}, {}};
    }
    // Like `contains`, true when any one of the columns holds `needle`.
    static ColumnMatch containsInAny(const QStringList& columns, const QString& needle)
    {
        ColumnMatch m{columns.value(0), Op::contains, needle, {}, {}, {}};
        m.alsoIn = columns.mid(1);
        return m;
    }

    // The column holds text with something else than white space (as QString::trimmed sees it).
    static ColumnMatch notBlank(const QString& column) { return {column, Op::notBlank, {}, {}, {}, {}}; }

private:
    template <typename V>
    static ColumnMatch compared(const QString& column, Op op, const V& value)
    {
        return {column, op, SqlCodec<V>::encode(value), {}, {}, {}};
    }
};

// What to fetch: the rows matching every `where` condition and the predicate, in the order
// of `sortBy` (then fetch order: saved rows by row number, then pending inserts). Keep the
// predicate for what the conditions cannot say: it runs on every row they let through.
template <typename T>
struct FetchDescriptor {
    std::vector<ColumnMatch> where;
    std::function<bool(const T&)> predicate;
    std::vector<SortDescriptor<T>> sortBy;
    std::optional<qsizetype> fetchLimit;
    qsizetype fetchOffset = 0;
    // Paging that no change made between two pages can shift: only saved rows whose row
    // number is above this one (pending inserts are left out). Unsorted, rows come in row
    // order, so the next page starts after the last row of this one.
    std::optional<qint64> afterRow;
};

} // namespace tirn

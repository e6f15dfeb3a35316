#pragma once

#include "core/SqlValue.h"
#include "model/SqlCodec.h"

#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace tirn {

enum class SortOrder { forward, reverse };

// One sort key. Absent optionals sort first in forward order; UUIDs sort by their
// upper-case text.
template <typename T>
struct SortDescriptor {
    // Negative, zero or positive, like a three-way comparison.
    std::function<int(const T&, const T&)> compare;

    template <typename V>
    static SortDescriptor by(V T::*member, SortOrder order = SortOrder::forward)
    {
        return {[member, order](const T& a, const T& b) {
            const int c = compareValues(a.*member, b.*member);
            return order == SortOrder::forward ? c : -c;
        }};
    }
    template <typename F>
    static SortDescriptor byKey(F key, SortOrder order = SortOrder::forward)
    {
        return {[key, order](const T& a, const T& b) {
            const int c = compareValues(key(a), key(b));
            return order == SortOrder::forward ? c : -c;
        }};
    }

    template <typename V>
    static int compareValues(const V& a, const V& b)
    {
        if constexpr (std::is_same_v<V, QUuid>) {
            return compareValues(SqlCodec<QUuid>::encode(a), SqlCodec<QUuid>::encode(b));
        } else if constexpr (std::is_same_v<V, SqlValue>) {
            return a < b ? -1 : (b < a ? 1 : 0);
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
// type's declared columns; the value is always bound.
struct ColumnMatch {
    enum class Op { equal, isNull, isNotNull };
    QString column;
    Op op = Op::equal;
    SqlValue value;

    template <typename V>
    static ColumnMatch equal(const QString& column, const V& value)
    {
        return {column, Op::equal, SqlCodec<V>::encode(value)};
    }
    static ColumnMatch isNull(const QString& column) { return {column, Op::isNull, {}}; }
    static ColumnMatch isNotNull(const QString& column) { return {column, Op::isNotNull, {}}; }
};

// What to fetch: the rows matching every `where` condition and the predicate, in the order
// of `sortBy` (then fetch order: saved rows by row number, then pending inserts).
template <typename T>
struct FetchDescriptor {
    std::vector<ColumnMatch> where;
    std::function<bool(const T&)> predicate;
    std::vector<SortDescriptor<T>> sortBy;
    std::optional<qsizetype> fetchLimit;
    qsizetype fetchOffset = 0;
};

} // namespace tirn

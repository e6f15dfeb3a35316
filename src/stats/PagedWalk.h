#pragma once

#include "model/store/ModelContext.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace tirn {

// Hands every row matching `where` to `visit` in row order, one page at a time, runs
// `afterPage` (when given) after each page, and gives the main thread back after every
// full page. Pages follow the row number, so rows that
// `visit` (or anyone during a pause) deletes or changes shift nothing, and a whole backlog
// is never held at once. Rows saved during a pause come in later pages; unsaved inserts
// are not visited. Returns the number of rows visited; a failed read ends the walk.
template <typename T>
QCoro::Task<qint64> walkPages(ModelContext& context, std::vector<ColumnMatch> where, qsizetype pageSize,
                              std::function<void(const std::shared_ptr<T>&)> visit,
                              std::function<void()> afterPage = {})
{
    qint64 visited = 0;
    FetchDescriptor<T> page;
    page.where = std::move(where);
    // An indexed count answers the common case, nothing to walk, without reading the table.
    if (context.fetchCount(page).value_or(1) == 0)
        co_return visited;
    page.fetchLimit = pageSize;
    page.afterRow = 0;
    while (true) {
        auto rows = context.fetch(page);
        if (!rows || rows->empty())
            break;
        page.afterRow = rows->back()->persistentModelID().rowID;
        for (const auto& row : *rows)
            visit(row);
        visited += qint64(rows->size());
        const bool full = qsizetype(rows->size()) == pageSize;
        rows->clear();
        if (afterPage)
            afterPage();
        if (!full)
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return visited;
}

} // namespace tirn

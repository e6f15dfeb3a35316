#pragma once

#include "base/DebugLog.h"
#include "base/Expected.h"
#include "base/RunEnd.h"
#include "base/StoreError.h"
#include "model/store/FetchDescriptor.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/PassCheckpoints.h"
#include "model/store/PassWriter.h"
#include "model/store/WorkerWrite.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

// A walk over every stored row of a type that matches a condition, a page at a time in row
// order, each page changed and saved on a worker over connections kept for the walk
// (`PassWriter`) while the window's context holds its saves (`WorkerWrite`): the main thread
// only waits between pages. For the passes over a whole store (the launch upkeep, the
// retention purge). Main thread, apart from what a page runs on the worker.
namespace WorkerPages {

// Changes one page of rows on the writer's context; the page is saved after it. Runs on the
// worker, one page after the other, so that what it captures needs no lock.
template <typename T>
using Change = std::function<void(ModelContext& writer, const std::vector<std::shared_ptr<T>>& rows)>;

// What a worker did with one page, and where the next one starts.
struct Page {
    qint64 rows = 0; // visited and saved
    qint64 lastRow = 0;
    bool full = false;
    bool wrote = false;
    std::optional<QString> failure;
};

// How a walk speaks of itself and when it ends early.
struct Walk {
    // The debug log's tag, and what its lines begin with ("MAINTENANCE : ").
    QString tag;
    QString prefix;
    // Whether each page that wrote is announced (the objects held elsewhere take what the
    // store holds); otherwise the caller does so once at the end.
    bool announcePages = true;
};

struct Walked {
    qint64 rows = 0; // saved
    // The end of the run came first: the next launch goes on.
    bool stopped = false;
};

// Worker: hands the rows of `T` matching `where` after row `after` (a page of them) to
// `change` on the writer's context, then saves. Disk.
template <typename T>
void changePage(ModelContext& writer, const std::vector<ColumnMatch>& where, qsizetype pageSize, qint64 after,
                const Change<T>& change, Page& page)
{
    FetchDescriptor<T> next;
    next.where = where;
    // An indexed count answers the common case, nothing to change, without reading the table.
    if (after == 0 && writer.fetchCount(next).value_or(1) == 0)
        return;
    next.fetchLimit = pageSize;
    next.afterRow = after;
    auto rows = writer.fetch(next);
    if (!rows) {
        page.failure = rows.error().message;
        return;
    }
    if (rows->empty())
        return;
    const qint64 visited = qint64(rows->size());
    page.lastRow = rows->back()->persistentModelID().rowID;
    page.full = visited == qint64(pageSize);
    change(writer, *rows);
    if (writer.hasChanges()) {
        if (auto saved = writer.save(); !saved) {
            writer.rollback();
            page.failure = saved.error().message;
            return;
        }
        page.wrote = true;
    }
    page.rows = visited;
}

// Hands every stored row of `T` matching `where` to `change`, in row order, a page at a time
// on the walk's worker, each page saved there. The context's own changes are saved first and
// its saves asked meanwhile wait for the page's end; after a page that wrote, the save is
// announced for `changedTypes` (when `walk.announcePages`). Rows changed or deleted during a
// pause shift nothing (pages follow the row number); a failed page ends the walk, logged, and
// so does the end of the run (`RunEnd`), between two pages, so that the saves the walk holds are
// made before the process ends. The store's log is copied back by a worker meanwhile
// (`PassCheckpoints`).
template <typename T>
QCoro::Task<Walked> changeAll(ModelContext& context, std::vector<ColumnMatch> where, qsizetype pageSize,
                              QStringList changedTypes, Change<T> change, Walk walk)
{
    PassWriter writer(context.container().configurations());
    PassCheckpoints checkpoints(context.container());
    Walked walked;
    qint64 after = 0;
    for (;;) {
        if (RunEnd::begun()) {
            walked.stopped = true;
            break;
        }
        if (auto begun = WorkerWrite::begin(context); !begun) {
            debugLog(walk.prefix + QStringLiteral("enregistrement impossible — ") + begun.error().message, walk.tag);
            break;
        }
        auto page = std::make_shared<Page>();
        std::function<void(ModelContext&)> write = [where, pageSize, after, change, page](ModelContext& pages) {
            changePage<T>(pages, where, pageSize, after, change, *page);
        };
        const Expected<void, StoreError> written = co_await writer.run(std::move(write));
        if (!written && !page->failure)
            page->failure = written.error().message;
        WorkerWrite::end(context, changedTypes, walk.announcePages && page->wrote);
        if (page->wrote)
            checkpoints.afterSave();
        walked.rows += page->rows;
        if (page->failure) {
            debugLog(walk.prefix + QStringLiteral("page non enregistrée — ") + *page->failure, walk.tag);
            break;
        }
        if (!page->full)
            break;
        after = page->lastRow;
    }
    co_return walked;
}

} // namespace WorkerPages

} // namespace tirn

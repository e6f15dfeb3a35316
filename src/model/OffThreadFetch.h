#pragma once

#include "base/CancellationToken.h"
#include "base/MemoryRelease.h"
#include "model/ModelContext.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace tirn {

// A fetch whose SQLite part runs on the store's read threads (`pool`), over a reader of the
// context's files opened for it, so that a slow query (a search through a long history, or through rows the
// store's upgrade has not brought in yet) never holds the window. It answers as
// `ModelContext::fetch` does: the context's unsaved changes count (merged in on this thread
// once the rows are read, as they are then), and a row the context holds is the same object.
// A descriptor with a predicate or a computed sort key is fetched at once, on this thread.
// Once `cancelled`, SQLite stops within a few steps and the answer is not to be used. Main
// thread; disk.
struct OffThreadFetch {
    // The reads' own threads: a page a screen waits for never queues behind a long pass on the
    // program's pool.
    static QThreadPool& pool();

    template <typename T>
    static QCoro::Task<Expected<std::vector<std::shared_ptr<T>>, StoreError>> fetch(ModelContext& context,
                                                                                    FetchDescriptor<T> descriptor,
                                                                                    CancellationToken cancelled);
};

template <typename T>
QCoro::Task<Expected<std::vector<std::shared_ptr<T>>, StoreError>> OffThreadFetch::fetch(ModelContext& context,
                                                                                         FetchDescriptor<T> descriptor,
                                                                                         CancellationToken cancelled)
{
    using Rows = Expected<std::vector<ModelContext::ReadRow>, StoreError>;
    const ModelContext::Request request = ModelContext::request(descriptor);
    if (request.keep || !request.sqlOrder) {
        Expected<std::vector<std::shared_ptr<T>>, StoreError> here = context.fetch(descriptor);
        co_return here;
    }
    Expected<ModelContext::OffThreadRead, StoreError> prepared = context.prepareOffThread(request);
    if (!prepared)
        co_return unexpected(prepared.error());
    const std::weak_ptr<ModelContext::Link> link = context.m_link;
    const ModelContext::OffThreadRead read = std::move(*prepared);
    QFuture<Rows> reading = QtConcurrent::run(&pool(), [read, cancelled] {
        return ModelContext::readOffThread(read, [cancelled] { return cancelled.isCancelled(); });
    });
    Rows rows = co_await reading;
    // The reader's page cache and the rows it built were freed on a read thread, whose free
    // lists keep them: given back once the screen's reads have been quiet for a moment.
    MemoryRelease::shared().requestSoon();
    const std::shared_ptr<ModelContext::Link> alive = link.lock();
    if (!alive || !alive->context)
        co_return unexpected(StoreError{StoreError::Code::readFailed, 0, QStringLiteral("context closed")});
    if (!rows)
        co_return unexpected(rows.error());
    ModelContext::Found found = alive->context->adoptOffThread(request, read, std::move(*rows));
    std::vector<std::shared_ptr<T>> result = ModelContext::ordered(descriptor, request, found);
    co_return result;
}

} // namespace tirn

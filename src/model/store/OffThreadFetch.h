#pragma once

#include "base/CancellationToken.h"
#include "base/MemoryRelease.h"
#include "model/RecordType.h"
#include "model/store/ModelContext.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <chrono>
#include <optional>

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
//
// A read that outlasts its first moments (`partAnswerTimes`) hands `partly`, on this thread,
// what it has found so far whenever that grew: the first rows of the answer, in its order,
// none of which a row still to be read can come before, so that a list shows them at once
// and only adds rows after them as the read goes on. The answer itself follows as it ends.
struct OffThreadFetch {
    // The reads' own threads: a page a screen waits for never queues behind a long pass on the
    // program's pool.
    static QThreadPool& pool();

    template <typename T>
    using PartAnswer = std::function<void(std::vector<std::shared_ptr<T>>)>;

    template <typename T>
    static QCoro::Task<Expected<std::vector<std::shared_ptr<T>>, StoreError>> fetch(ModelContext& context,
                                                                                    FetchDescriptor<T> descriptor,
                                                                                    CancellationToken cancelled,
                                                                                    PartAnswer<T> partly = {});

    // How long after the fetch a read still running first hands over what it found, and how
    // long it then waits between two hand-overs.
    struct PartAnswerTimes {
        std::chrono::milliseconds first;
        std::chrono::milliseconds every;
    };
    static PartAnswerTimes partAnswerTimes();
    // Tests: other times (zero: at every look the read takes between steps of SQLite's machine).
    static void setPartAnswerTimesForTesting(std::optional<PartAnswerTimes> times);

private:
    // On the read's thread, whether what it has found so far is to be handed over now.
    class Handover {
    public:
        Handover();
        bool due(size_t rowsFound);

    private:
        std::chrono::steady_clock::time_point m_next;
        std::chrono::milliseconds m_every;
        std::optional<size_t> m_handed;
    };
    static void onMainThread(std::function<void()> run);

    // The rows read so far as the answer's first rows: merged with the context's unsaved changes
    // as the answer is, and cut after the last row read.
    template <typename T>
    static std::vector<std::shared_ptr<T>> partAnswer(ModelContext& context, const FetchDescriptor<T>& descriptor,
                                                      const ModelContext::Request& request,
                                                      const ModelContext::OffThreadRead& read,
                                                      std::vector<ModelContext::ReadRow> rows);
};

template <typename T>
QCoro::Task<Expected<std::vector<std::shared_ptr<T>>, StoreError>> OffThreadFetch::fetch(ModelContext& context,
                                                                                         FetchDescriptor<T> descriptor,
                                                                                         CancellationToken cancelled,
                                                                                         PartAnswer<T> partly)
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
    // Once the answer is in, nothing found before it is shown any more.
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    std::function<void(const std::vector<ModelContext::ReadRow>&)> readSoFar;
    if (partly) {
        readSoFar = [handover = std::make_shared<Handover>(), answered, cancelled, link, descriptor, request, read,
                     partly](const std::vector<ModelContext::ReadRow>& rows) {
            if (!handover->due(rows.size()))
                return;
            onMainThread([answered, cancelled, link, descriptor, request, read, partly, found = rows]() mutable {
                const std::shared_ptr<ModelContext::Link> alive = link.lock();
                if (answered->load() || cancelled.isCancelled() || !alive || !alive->context)
                    return;
                partly(partAnswer(*alive->context, descriptor, request, read, std::move(found)));
            });
        };
    }
    QFuture<Rows> reading = QtConcurrent::run(&pool(), [read, cancelled, readSoFar] {
        return ModelContext::readOffThread(
            read, [cancelled] { return cancelled.isCancelled(); }, readSoFar);
    });
    Rows rows = co_await reading;
    answered->store(true);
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

template <typename T>
std::vector<std::shared_ptr<T>> OffThreadFetch::partAnswer(ModelContext& context, const FetchDescriptor<T>& descriptor,
                                                           const ModelContext::Request& request,
                                                           const ModelContext::OffThreadRead& read,
                                                           std::vector<ModelContext::ReadRow> rows)
{
    // SQLite reads in the answer's order: no row still to come precedes the last one read.
    std::shared_ptr<PersistentModel> last;
    qint64 lastRow = 0;
    if (!rows.empty()) {
        last = read.type->makeEmpty();
        read.type->decode(*last, rows.back().loaded);
        lastRow = rows.back().pk;
    }
    ModelContext::Found found = context.adoptOffThread(request, read, std::move(rows));
    std::erase_if(found.candidates, [&](const ModelContext::Candidate& candidate) {
        if (!last)
            return true;
        for (const auto& key : descriptor.sortBy) {
            const int c = key.compare(static_cast<const T&>(*candidate.object), static_cast<const T&>(*last));
            if (c != 0)
                return c > 0;
        }
        return candidate.order > lastRow;
    });
    return ModelContext::ordered(descriptor, request, found);
}

} // namespace tirn

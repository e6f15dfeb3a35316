#include "model/store/PassWriter.h"

#include "base/PassPool.h"
#include "base/SerialQueue.h"
#include "base/SqliteDatabase.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/WorkerWrite.h"

#include <QFuture>
#include <QPromise>

#include <optional>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// One thread serves every pass: the passes over one store take turns anyway (`StorePassLock`),
// and pages of passes over two stores take turns on it.
SerialQueue& writerQueue()
{
    static SerialQueue* const queue = [] {
        auto* passes = new SerialQueue("tirn.store-pass"); // lives for the whole process
        passes->async([] { runBelowTheWindow(); });
        return passes;
    }();
    return *queue;
}

} // namespace

// Touched on the writer's thread only.
struct PassWriter::State {
    std::vector<StoreConfiguration> configurations;
    std::shared_ptr<ModelContainer> writer;

    Expected<void, StoreError> write(const std::function<void(ModelContext&)>& write)
    {
        if (!writer) {
            auto opened = ModelContainer::openWriter(configurations);
            if (!opened)
                return unexpected(opened.error());
            writer = std::move(*opened);
            for (size_t i = 0; i < configurations.size(); ++i)
                (void)writer->database(int(i)).query(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        }
        write(writer->mainContext());
        return WorkerWrite::foldDeferredTexts(*writer);
    }
};

PassWriter::PassWriter(std::vector<StoreConfiguration> configurations) : m_state(std::make_shared<State>())
{
    m_state->configurations = std::move(configurations);
}

PassWriter::~PassWriter()
{
    // After the last page: the connections close where they were opened.
    writerQueue().async([state = m_state] { state->writer.reset(); });
}

QCoro::Task<Expected<void, StoreError>> PassWriter::run(std::function<void(ModelContext&)> write)
{
    auto promise = std::make_shared<QPromise<std::optional<StoreError>>>();
    QFuture<std::optional<StoreError>> done = promise->future();
    promise->start();
    writerQueue().async([state = m_state, write = std::move(write), promise] {
        const auto written = state->write(write);
        promise->addResult(written ? std::nullopt : std::optional<StoreError>(written.error()));
        promise->finish();
    });
    const std::optional<StoreError> failure = co_await done;
    if (failure)
        co_return unexpected(*failure);
    co_return Expected<void, StoreError>{};
}

} // namespace tirn

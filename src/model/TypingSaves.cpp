#include "model/TypingSaves.h"

#include "base/DebugLog.h"
#include "base/SerialQueue.h"
#include "model/DeferredSearchText.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/PersistentModel.h"
#include "model/RecordType.h"

#include <QMetaObject>

#include <algorithm>

namespace tirn {

// What the worker's thread holds: its connections to the files, opened at its first write and
// closed on that thread.
struct TypingSaves::Worker {
    std::vector<StoreConfiguration> configurations;
    std::shared_ptr<ModelContainer> writer;
    // The outcome of the write under way, read once it has ended.
    Outcome outcome;

    void write(const Row& asked)
    {
        outcome = {};
        if (!writer) {
            auto opened = ModelContainer::openWriter(configurations);
            if (!opened) {
                outcome.failure = opened.error().message;
                return;
            }
            writer = *opened;
        }
        ModelContext& context = writer->mainContext();
        auto rows = context.fetchRows(*asked.type, {asked.rowID});
        if (!rows) {
            outcome.failure = rows.error().message;
            return;
        }
        // A row deleted meanwhile stays deleted.
        if (rows->empty())
            return;
        PersistentModel& stored = *rows->front();
        std::vector<SqlValue> values = asked.type->encode(stored);
        for (size_t i = 0; i < asked.columns.size(); ++i)
            values[asked.columns[i]] = asked.values[i];
        asked.type->decode(stored, values);
        if (auto saved = context.save(); !saved) {
            context.rollback();
            outcome.failure = saved.error().message;
            return;
        }
        outcome.wrote = true;
    }
};

TypingSaves::TypingSaves(ModelContext& context)
    : m_context(context), m_worker(std::make_shared<Worker>()), m_queue(std::make_unique<SerialQueue>("typing-saves"))
{
    m_worker->configurations = context.container().configurations();
}

TypingSaves::~TypingSaves()
{
    std::shared_ptr<Worker> worker = m_worker;
    // The write under way ends first; its connections close on their own thread.
    m_queue->sync([worker] { worker->writer.reset(); });
    if (m_writing) {
        const Write write = *m_writing;
        const Outcome outcome = worker->outcome;
        m_writing.reset();
        ended(write, outcome, false);
    }
    if (!m_asked.empty()) {
        m_asked.clear();
        saveThroughContext();
    }
}

void TypingSaves::save(const std::shared_ptr<PersistentModel>& object)
{
    if (!object)
        return;
    const bool asked = std::any_of(m_asked.begin(), m_asked.end(),
                                   [&](const std::weak_ptr<PersistentModel>& one) { return one.lock() == object; });
    if (!asked)
        m_asked.push_back(object);
    writeNext();
}

bool TypingSaves::pending(const PersistentModel& object) const
{
    if (m_writing && m_writing->object.lock().get() == &object)
        return true;
    return std::any_of(m_asked.begin(), m_asked.end(),
                       [&](const std::weak_ptr<PersistentModel>& one) { return one.lock().get() == &object; });
}

void TypingSaves::writeNext()
{
    while (!m_writing && !m_asked.empty()) {
        const std::shared_ptr<PersistentModel> object = m_asked.front().lock();
        m_asked.erase(m_asked.begin());
        if (!object || object->isDeleted() || object->modelContext() != &m_context)
            continue;
        const PersistentIdentifier id = object->persistentModelID();
        const int storeIndex = m_context.container().storeIndex(object->modelType());
        const std::optional<std::vector<size_t>> columns = m_context.unsavedColumns(*object);
        // Not in the file yet (its insert is the context's to make), or with a change of a
        // column kept in a file of its own.
        if (id.isTemporary() || storeIndex < 0 || !columns) {
            saveThroughContext();
            continue;
        }
        if (columns->empty())
            continue;
        Row row{&object->modelType(), id.rowID, *columns, {}};
        const std::vector<SqlValue> current = row.type->encode(*object);
        for (size_t column : row.columns)
            row.values.push_back(current[column]);
        m_writing = Write{object, storeIndex, row};
        // The window's own saves wait for this one in the container, not for its lock.
        m_context.container().holdSaves();
        std::shared_ptr<Worker> worker = m_worker;
        m_queue->async([this, worker, row] {
            worker->write(row);
            const Outcome outcome = worker->outcome;
            // Delivered on the main thread, unless this object has gone meanwhile (its
            // destructor waited for this write and took its outcome itself).
            QMetaObject::invokeMethod(
                this,
                [this, outcome] {
                    if (!m_writing)
                        return;
                    const Write write = *m_writing;
                    m_writing.reset();
                    ended(write, outcome, true);
                },
                Qt::QueuedConnection);
        });
    }
}

void TypingSaves::ended(const Write& write, const Outcome& outcome, bool goOn)
{
    const std::shared_ptr<PersistentModel> object = write.object.lock();
    if (outcome.wrote && object && !object->isDeleted() && object->modelContext() == &m_context) {
        m_context.adoptWritten(*object, write.row.columns, write.row.values);
        DeferredSearchText* deferred = m_context.container().deferredSearchText();
        if (deferred && std::any_of(write.row.values.begin(), write.row.values.end(), &DeferredSearchText::defers))
            deferred->noted(write.storeIndex);
    }
    m_context.container().releaseSaves();
    if (outcome.wrote)
        m_context.container().announceWritten({write.row.type->name()});
    if (outcome.failure) {
        debugLog(QStringLiteral("STORE saisie non écrite par le fil d'écriture, reprise par le contexte — ")
                     + *outcome.failure,
                 QStringLiteral("FLOW"));
        saveThroughContext();
    }
    Q_EMIT written();
    if (goOn)
        writeNext();
}

void TypingSaves::saveThroughContext()
{
    // A failed save stays in the context and goes out with the next one.
    if (auto saved = m_context.save(); !saved)
        debugLog(QStringLiteral("STORE saisie non enregistrée — ") + saved.error().message, QStringLiteral("FLOW"));
}

} // namespace tirn

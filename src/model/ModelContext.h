#pragma once

#include "core/Expected.h"
#include "core/StoreError.h"
#include "model/FetchDescriptor.h"
#include "model/PersistentModel.h"
#include "model/RecordType.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace tirn {

class ModelContainer;

// A unit of work over a container: it holds pending inserts, changes and deletes until
// `save` writes them, one transaction per store file. Within a context a stored row is
// one object (two rows sharing an `id` are two objects). A fetch sees pending inserts and
// changed fields, and never a pending delete. Main thread only.
class ModelContext {
public:
    explicit ModelContext(ModelContainer& container);
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    ModelContainer& container() { return m_container; }

    // Adds a new object; saved by the next `save`. Inserting an object that is already in
    // this context, or that was deleted, does nothing.
    void insert(const std::shared_ptr<PersistentModel>& object);
    // Marks the object for deletion; a pending insert is simply dropped. Once deleted, an
    // object is never written again, whatever is done to it afterwards.
    void remove(const std::shared_ptr<PersistentModel>& object);

    template <typename T>
    Expected<std::vector<std::shared_ptr<T>>, StoreError> fetch(const FetchDescriptor<T>& descriptor = {});
    template <typename T>
    Expected<qsizetype, StoreError> fetchCount(const FetchDescriptor<T>& descriptor = {});

    // Writes every pending change. On failure nothing of the failed file is written and the
    // changes stay pending. Observers learn of a successful save through
    // ModelContainer::didSave.
    Expected<void, StoreError> save();
    bool hasChanges() const;
    // Forgets pending inserts and deletes and puts changed objects back as last saved.
    void rollback();

private:
    struct Entry {
        std::shared_ptr<PersistentModel> object;
        std::vector<SqlValue> snapshot;   // the fields as last read or written
        std::vector<SqlValue> storedRow;  // the row as stored (external columns: file names)
    };
    using Candidates = std::vector<std::shared_ptr<PersistentModel>>;

    Expected<Candidates, StoreError> fetchModels(const RecordType& type, const std::vector<ColumnMatch>& where);
    Expected<void, StoreError> saveStore(int storeIndex, QStringList& changedTypes);
    bool isChanged(const Entry& entry) const;
    bool matches(const RecordType& type, const PersistentModel& object, const std::vector<ColumnMatch>& where) const;
    void adoptRow(Entry& entry, const RecordType& type, int storeIndex, const std::vector<SqlValue>& storedRow);
    std::vector<SqlValue> loadExternal(const RecordType& type, int storeIndex, std::vector<SqlValue> storedRow) const;

    ModelContainer& m_container;
    std::unordered_map<const RecordType*, std::map<qint64, Entry>> m_registered;
    std::vector<std::shared_ptr<PersistentModel>> m_inserted;   // in insertion order
    std::vector<std::shared_ptr<PersistentModel>> m_deleted;    // saved objects pending deletion
};

template <typename T>
Expected<std::vector<std::shared_ptr<T>>, StoreError> ModelContext::fetch(const FetchDescriptor<T>& descriptor)
{
    auto candidates = fetchModels(T::recordType(), descriptor.where);
    if (!candidates)
        return unexpected(candidates.error());
    std::vector<std::shared_ptr<T>> result;
    result.reserve(candidates->size());
    for (auto& c : *candidates) {
        auto typed = std::static_pointer_cast<T>(c);
        if (!descriptor.predicate || descriptor.predicate(*typed))
            result.push_back(std::move(typed));
    }
    if (!descriptor.sortBy.empty()) {
        std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) {
            for (const auto& key : descriptor.sortBy) {
                const int c = key.compare(*a, *b);
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    }
    const auto offset = std::min<qsizetype>(std::max<qsizetype>(descriptor.fetchOffset, 0), result.size());
    result.erase(result.begin(), result.begin() + offset);
    if (descriptor.fetchLimit && *descriptor.fetchLimit >= 0 && *descriptor.fetchLimit < qsizetype(result.size()))
        result.resize(static_cast<size_t>(*descriptor.fetchLimit));
    return result;
}

template <typename T>
Expected<qsizetype, StoreError> ModelContext::fetchCount(const FetchDescriptor<T>& descriptor)
{
    auto all = fetch<T>(descriptor);
    if (!all)
        return unexpected(all.error());
    return qsizetype(all->size());
}

namespace model_context_testing {
// Called after each row a save writes (inside the transaction), with the count so far.
void setRowWrittenHook(std::function<void(int)> hook);
}

} // namespace tirn

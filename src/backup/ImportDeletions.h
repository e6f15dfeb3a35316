#pragma once

#include "backup/BackupPayload.h"
#include "base/Expected.h"
#include "base/StoreError.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QUuid>

#include <functional>
#include <unordered_map>
#include <vector>

namespace tirn {

class ModelContext;

// The deletions one import brings, from the chunk that carries them to the end of the import,
// where each is weighed once (sync/DeletionRule) against the records the whole document left,
// so that a record the document edits after its deletion is brought up to date rather than
// deleted and made again. A deletion is brought when the store held none for its record, or an
// earlier one: the tombstones the store already holds are never weighed again, so a record kept
// after its deletion (by an earlier import, or by the mirror) stays kept. Held is one record id
// and one date per deletion brought, whatever the size of the chunks. The context's thread.
class ImportDeletions {
public:
    explicit ImportDeletions(QDateTime now);

    // Takes in the tombstones of one chunk: each becomes a tombstone of the context, or moves the
    // one held for its record to a later date; a date beyond tomorrow is kept as
    // DeletionRule::takenIn says, and said in the log. Does not save.
    void takeIn(const std::vector<TombstoneDTO>& tombstones, ModelContext& context);
    // The date of the deletion that keeps an entry of these records out, by record, for those
    // the context holds a tombstone of.
    QHash<QUuid, QDateTime> keepingOut(const std::vector<QUuid>& recordIDs, ModelContext& context) const;

    // Deletes the notes, modes, prompts (with their versions) and dictionary entries the
    // deletions brought cover, but those edited after their deletion (logged), a page of
    // records at a time; `endPage`, when given, runs after each page (a save, so that what a
    // page deleted is not held until the end). Fails with `endPage`'s failure.
    using PageEnd = std::function<Expected<void, StoreError>()>;
    Expected<void, StoreError> apply(ModelContext& context, const PageEnd& endPage = {}) const;

    // Whether a chunk carries tombstones, or records of the kinds they name.
    static bool concerns(const BackupPayload& chunk);

    size_t size() const { return m_brought.size(); }
    static constexpr int pageSize = 1000;

private:
    // The record ids come from another computer's document: hashed on all their bits, so that
    // ids that differ in a few places only do not pile up in one bucket.
    struct IdHash {
        size_t operator()(const QUuid& id) const noexcept { return qHashBits(&id, sizeof(id)); }
    };
    QDateTime m_now;
    std::unordered_map<QUuid, QDateTime, IdHash> m_brought;
};

} // namespace tirn

#pragma once

#include "backup/BackupPayload.h"
#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"
#include "sync/DeletionRule.h"
#include "sync/DeviceClocks.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tirn {

class ModelContext;
class PersistentModel;
class RecordType;

// The deletions one import brings, from the chunk that carries them to the end of the import,
// where each is weighed once (sync/DeletionRule) against the records the whole document left,
// so that a record the document edits after its deletion is brought up to date rather than
// deleted and made again. A deletion is brought when it changes what the store holds for its
// record (DeletionRule::takenIn): a tombstone the import leaves as it was keeps its verdicts, so
// a record kept after its deletion (by an earlier import, or by the mirror) stays kept. A
// tombstone held far ahead of now is counted again as one arriving. Held is one record id and
// one count per deletion brought, whatever the size of the chunks. The context's thread.
//
// Every import is weighed at this computer's time as the store's clock counts it (`now`,
// `StoreClock`), the one time every road takes. A document that carries its computers' clocks
// (the sync folder's) counts an edit as the rule counts one saved on a computer whose clock runs
// behind (`DeviceClocks::editedAt`); on the synced store, a record held here counts as its
// mirror counts it (`countAsTheMirror`); otherwise an edit counts at its date.
class ImportDeletions {
public:
    explicit ImportDeletions(QDateTime now, std::shared_ptr<const DeviceClocks> clocks = nullptr);
    // The records held here count against a deletion by the saves the store's mirror names
    // (`DeletionRule::mirrorCountOf`), when the import carries no clocks of its own.
    void countAsTheMirror(std::optional<DeletionRule::MirrorCount> count) { m_mirror = std::move(count); }

    // Takes in the tombstones of one chunk: each becomes a tombstone of the context, or changes
    // the count of the one held for its record, as DeletionRule::takenIn says (a date beyond
    // tomorrow said in the log). Does not save.
    void takeIn(const std::vector<TombstoneDTO>& tombstones, ModelContext& context);
    // The deletion that keeps an entry of these records out, as counted, by record, for those
    // the context holds a tombstone of; one held far ahead of now is counted again first.
    QHash<QUuid, DeletionRule::Counted> keepingOut(const std::vector<QUuid>& recordIDs, ModelContext& context);

    // Counts again the tombstones held far ahead of now that the import did not name, then
    // deletes the notes, modes, prompts (with their versions) and dictionary entries the
    // deletions brought cover, but those edited after their deletion (logged), a page of
    // records at a time; `endPage`, when given, runs after each page (a save, so that what a
    // page deleted is not held until the end). With `asMadeBy` (the store's clock), each record
    // is deleted by a save of its own, recorded for the sync as made when its deletion was: the
    // store's mirror then orders it against the edits made elsewhere by the deletion's time, not
    // the import's. Fails with `endPage`'s failure, or that save's.
    using PageEnd = std::function<Expected<void, StoreError>()>;
    Expected<void, StoreError> apply(ModelContext& context, const PageEnd& endPage = {},
                                     const StoreClock* asMadeBy = nullptr);

    // When a version edited at `updatedAt` on the computer `editor` counts as edited against a
    // deletion.
    QDateTime editedAt(const QDateTime& updatedAt, const QString& editor) const;
    // The saves that wrote these records held here (by row), as the rule counts them.
    QHash<qint64, DeletionRule::Saved> savesOf(const RecordType& type,
                                               const std::vector<std::shared_ptr<PersistentModel>>& records,
                                               ModelContext& context) const;
    // The time the import weighs its deletions at.
    const QDateTime& now() const { return m_now; }

    // This computer's time as the clock of the store file among `files` that holds the
    // tombstones counts it (`StoreClock`).
    static QDateTime nowIn(const std::vector<StoreConfiguration>& files);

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
    // Writes `kept` to the tombstone held for the record, or a new one, and weighs it.
    void bring(const QUuid& recordID, const QString& typeRaw, const DeletionRule::Counted& kept,
               DeletionRule::Held* held, ModelContext& context);
    void recountHeldFarAhead(ModelContext& context);

    QDateTime m_now;
    std::shared_ptr<const DeviceClocks> m_clocks;
    std::optional<DeletionRule::MirrorCount> m_mirror;
    std::unordered_map<QUuid, DeletionRule::Counted, IdHash> m_brought;
};

} // namespace tirn

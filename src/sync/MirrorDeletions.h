#pragma once

#include "sync/DeletionRule.h"
#include "sync/MirrorBatch.h"

#include <QSet>

#include <memory>
#include <vector>

namespace tirn {

class ModelContext;
class PersistentModel;
class RecordType;

// The mirror's side of sync/DeletionRule, for one page of an import: a tombstone the page brings
// (this store held none for its record, or an earlier one) deletes the notes, modes, prompts and
// dictionary entries here that it covers, and a version of such a record that the page brings
// is not taken when a tombstone held here or brought by the page covers it. The verdict is this
// store's own, reached alike by every computer from the same tombstones and versions: it does
// not travel, and a later version of the record, brought by a later change, is weighed again.
// A version counts as edited by `DeletionRule::editedAt`, from the save that wrote it: the page's
// change, the save the store's mirror state names, or a save of this computer's not sent yet.
// Reads the context before the page changes anything in it. The mirror's worker.
class MirrorDeletions {
public:
    // `applying`: the page's changes that will be applied, deletions included (left alone);
    // `savers`: who saved them and what this store holds.
    MirrorDeletions(ModelContext& context, const std::vector<const MirrorBatch::Change*>& applying,
                    const std::vector<const RecordType*>& types, const DeletionRule::Savers& savers);

    // A version of a record that a deletion covers: it is not taken, and the record goes.
    bool covers(const MirrorBatch::Change& change) const { return m_covered.contains(&change); }
    // The records here, changed by no change of the page, that a tombstone of the page deletes.
    struct Covered {
        const RecordType* type = nullptr;
        std::shared_ptr<PersistentModel> object;
    };
    const std::vector<Covered>& alsoDeleted() const { return m_alsoDeleted; }

private:
    QSet<const MirrorBatch::Change*> m_covered;
    std::vector<Covered> m_alsoDeleted;
};

} // namespace tirn

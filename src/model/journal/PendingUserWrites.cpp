/*
 * Bounds the memory of waiting entries by merging repeated updates, dropping the merged writes'
 * values, then erasing entries left with nothing to write. It also tells whether a batch is
 * updates only, with enough text in them. Both rest on the folded flag that UserWriteEntry::fold
 * sets.
 */
#include "model/journal/PendingUserWrites.h"

#include <algorithm>

namespace tirn {

bool PendingUserWrites::foldedWhole(const UserWriteEntry& entry)
{
    return std::all_of(entry.writes.begin(), entry.writes.end(), [](const UserWrite& w) { return w.folded; });
}

void PendingUserWrites::forgetFoldedValues(std::vector<UserWriteEntry>& entries)
{
    for (UserWriteEntry& entry : entries)
        for (UserWrite& write : entry.writes)
            if (write.folded && !write.values.empty()) {
                // The emptied write keeps its slot, so the positions by which folds name its
                // neighbours do not shift.
                write.columns = {};
                write.values = {};
            }
}

void PendingUserWrites::keepTheNewest(std::vector<UserWriteEntry>& entries)
{
    (void)UserWriteEntry::fold(entries, false);
    forgetFoldedValues(entries);
    std::erase_if(entries, foldedWhole);
}

bool PendingUserWrites::updatesOfLongTexts(const std::vector<UserWriteEntry>& entries, qint64 bytes)
{
    qint64 texts = 0;
    for (const UserWriteEntry& entry : entries)
        for (const UserWrite& write : entry.writes) {
            if (write.folded)
                continue;
            if (write.kind != UserWrite::Kind::update)
                return false;
            // Counted in UTF-16 units: 1000 of them make 2000 bytes.
            for (const SqlValue& value : write.values)
                if (const auto* text = std::get_if<QString>(&value))
                    texts += text->size() * qint64(sizeof(QChar));
        }
    return texts >= bytes;
}

} // namespace tirn

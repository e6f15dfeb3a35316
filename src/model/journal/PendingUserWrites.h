#pragma once

#include "model/journal/UserWrite.h"

#include <vector>

namespace tirn {

// What the journal of the user's writes keeps in memory for a while (`UserWriteJournal`): the
// entries waiting for its file or for the store's, kept to one newest value per record.
namespace PendingUserWrites {

// Whether nothing of `entry` is left to write: each of its writes went into a later one.
bool foldedWhole(const UserWriteEntry& entry);
// The writes folded into later ones let their values go: the later ones carry what is left of
// them (a key in a long note is a whole copy of it).
void forgetFoldedValues(std::vector<UserWriteEntry>& entries);
// A record typed into again and again keeps its newest values only, and the entries left with
// nothing to write go: what waits is bounded by the records written, not by the keys typed.
void keepTheNewest(std::vector<UserWriteEntry>& entries);
// Whether `entries` change records only (no record comes or goes), with at least `bytes` of
// text values among them.
bool updatesOfLongTexts(const std::vector<UserWriteEntry>& entries, qint64 bytes);

} // namespace PendingUserWrites

} // namespace tirn

#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace tirn {

class DeletionTombstone;
class DictionaryEntry;
class LearningSuggestion;
class ModelContainer;
class ModelContext;
class Note;
class PromptPreset;
class Transcription;
class TranscriptionMode;

// Mirroring can leave several rows of one synced record under one `id`. This folds each
// such group into one keeper that every device picks alike (by `dedupSalt`), carries the
// newer edits, filled-in fields and review decisions over and deletes the rest, saving after
// every batch of groups.
// Called on the main thread; the pass reads and writes only the rows of the ids stored more
// than once, on a worker.
namespace DuplicateMerge {

struct Result {
    qint64 duplicatesRemoved = 0;
    qint64 groupsMerged = 0;
    bool operator==(const Result&) const = default;
};

// Folds every group of rows sharing an `id` in the eleven synced record types of `context`,
// 50 groups at a time on a worker over connections of its own, each batch saved there while
// the context's saves wait for it (the context's own changes are saved first), then logs the
// result, asks for a statistics refresh and posts "Tirn.SyncFolderDocumentsDidApplyRemoteData".
// Takes the container's pass lock. (0, 0) at once while another pass (on any context) runs;
// a failed save is rolled back and logged, and ends the pass, which reports only what earlier
// saves wrote. Disk.
QCoro::Task<Result> mergeDuplicates(ModelContext& context);
bool isRunning();

// Runs `mergeDuplicates` on `context` once the debounce delay (8 s) has passed without a
// new call: a call cancels the waiting one. The context must outlive the wait.
void schedule(ModelContext& context);
// The answer to each successful import: `schedule`, unless the store is being moved (the
// move runs its own pass).
void scheduleAfterImport(ModelContext& context);
// For tests: the debounce delay, and whether a run is waiting.
void setScheduleDelay(std::chrono::milliseconds delay);
bool hasPendingSchedule();

// The statistics refresh that follows a pass that merged something. The layers above set it
// (the totals live there); nothing is refreshed while it is unset.
void setStatisticsRefresh(std::function<void(ModelContainer&)> refresh);

// Folds `duplicate` into `keeper`, writing only the keeper; nothing is inserted, deleted
// or saved.
void mergeMode(TranscriptionMode& keeper, const TranscriptionMode& duplicate);
void mergeNote(Note& keeper, const Note& duplicate);
void mergePreset(PromptPreset& keeper, const PromptPreset& duplicate);
void mergeDictionary(DictionaryEntry& keeper, const DictionaryEntry& duplicate);
void mergeTranscription(Transcription& keeper, const Transcription& duplicate);
void mergeLearning(LearningSuggestion& keeper, const LearningSuggestion& duplicate);
// Two tombstones of one record meet by DeletionRule::takenIn, the keeper taken as the one held.
void mergeTombstone(DeletionTombstone& keeper, const DeletionTombstone& duplicate);

} // namespace DuplicateMerge

} // namespace tirn

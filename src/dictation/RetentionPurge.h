#pragma once

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;

// The retention passes run once per launch, at start-up, in this order. Each handles its own
// failures and never throws.

// Empties the content of the dictations older than "murmelbrook.retention.days" (7, 30, 90
// or 365; below 1 keeps everything; any other value is refused and logged), their archived
// audio files included (disk). The records stay so that the statistics keep counting them.
// A whole history may be due at once: the pass takes the store's turn, then empties a page of
// dictations at a time on a worker, over connections of its own, saving each page, so that
// the window keeps answering and a pass cut short keeps what it saved. The context's saves
// wait only for the page being written; the context takes what the store holds at the end.
// Ends when the last page is saved; the setting is read once the turn comes.
QCoro::Task<> purgeExpired(ModelContext& context);
// Deletes the notes not edited within "murmelbrook.retention.notes.days" (same values),
// favourites excepted, leaving a tombstone dated with the note's last edit. The same road as
// the dictations': the store's turn, then a page of notes at a time deleted and saved on a
// worker; the context takes what the store holds, and the screens hear of it, at the end.
QCoro::Task<> purgeExpiredNotes(ModelContext& context);
// Deletes the prompt presets in the trash for more than 30 days, with their versions, and
// republishes the keyboard's preset list.
void purgeTrashedPrompts(ModelContext& context);

} // namespace tirn

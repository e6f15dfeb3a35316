#pragma once

#include <QDateTime>

namespace tirn {

// The date a user's change to a note, mode, prompt preset or dictionary entry is stamped with:
// its edit's `updatedAt`, its deletion's `deletedAt`. A change is made on the version the window
// shows, so it comes after that version by cause, whatever either computer's clock says: it is
// dated now, or just after that version when that version is dated later than now (saved by a
// computer whose clock runs ahead, or imported with a date to come). Every road that compares
// these dates (the journal of the user's writes, an import's and the document sync's newer-edit
// rule, the deletion rule, the duplicate merge) then sees the change as later than what it
// changed, and the clocks only decide between changes that never saw each other. Pure; the
// clock's `now` unless given.
class EditStamp {
public:
    // The stamp of an edit made at `now` on the version dated `version` (invalid: a record never
    // stamped, which takes `now`): strictly after it, as an edit wins only when it is later.
    static QDateTime after(const QDateTime& version, const QDateTime& now);
    static QDateTime after(const QDateTime& version);
    // How far after the version an edit made on it is dated at least: the stores' and the
    // exchange document's dates keep milliseconds.
    static constexpr qint64 stepMs = 1;

    // The date of a deletion made at `now` of the version dated `version`: no earlier than it, as
    // a tie between a deletion and an edit goes to the deletion (DeletionTombstone::deletes).
    static QDateTime deletionOf(const QDateTime& version, const QDateTime& now);
    static QDateTime deletionOf(const QDateTime& version);

    // The date a window shows for a stamp, read at `now`: a stamp still to come (a change made on
    // a version dated ahead of this clock) reads as made now, never as made later.
    static QDateTime shown(const QDateTime& stamp, const QDateTime& now);
};

} // namespace tirn

#pragma once

#include "dictation/PendingMeta.h"

#include <QFuture>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContainer;
class OfflineTranscriptionQueue;
class PersistentModel;

// A recording whose dictation is under way gets the dictation's description beside it in its
// run's folder (`RecordingsFolder`, "tirn-recording-<UUID>.json"), from the moment it starts until the
// dictation is saved or handed to the offline queue. A run that ends before that (a crash, a
// kill, a lost session, a power cut) leaves both behind: the next launch gives the recording to
// the offline queue, where it waits for the user's "Relancer" instead of being deleted. A
// recording without a description is no dictation in progress (already kept): it goes with its
// run's folder. The dictation is saved under its recording's UUID, so that the next launch can
// tell one that reached the store from one that did not, whatever of its files the end left.
class InterruptedDictations {
public:
    // The description's path beside `recording`.
    static QString descriptionPath(const QString& recording);
    // The identifier the dictation of `recording` is saved under: the UUID of its name.
    static std::optional<QUuid> dictationID(const QString& recording);
    // Writes the description of the dictation of `recording`, a recording of this run. On a worker
    // of its own, in order with `forget`; returns at once.
    static void describe(const QString& recording, const PendingMeta& meta);
    // Writes the description of a recording about to start, so that a run ending at any moment of
    // it leaves a dictation the next launch takes up: on the worker of `describe` (this run's
    // folder made first); the future ends once the description is on disk, false when it could
    // not be written. The recording starts once it has ended.
    static QFuture<bool> describeFirst(const QString& recording, const PendingMeta& meta);
    // The dictation of `recording` is saved: its description goes, on the worker of `describe`
    // (after one asked before), and the recording no longer stands for a dictation in progress.
    static void settled(const QString& recording);
    // The dictation of `recording` is over, whatever its end: the recording goes, then its
    // description, on the worker of `describe` (after one asked before). A recording left to
    // `forgetOnceSaved` stays until then.
    static void forget(const QString& recording);
    // The run ends: waits, until `until` at the latest, for what was asked of the worker of
    // `describe` so far (a recording forgotten at the end goes before the process does). True
    // once it is done.
    static bool waitForFiles(std::chrono::steady_clock::time_point until);
    // The run ends in the middle of the dictation of `recording`, described by `meta`: it waits in
    // `queue` for the user's "Relancer" at once (the recording moves there), rather than for the
    // next launch. False when the queue could not take it: its description stays for the next
    // launch. Disk, SQLite.
    static bool keepNow(OfflineTranscriptionQueue& queue, const QString& recording, PendingMeta meta);
    // The dictation of `recording`, `record`, was kept in a context of `container` but is not on
    // disk yet (the container holds its saves during a long pass, or the save failed): the
    // recording and its description stay, so that a run ending meanwhile leaves the dictation
    // to the next launch, and go once a save of the container has written the record. Main thread.
    static void forgetOnceSaved(const QString& recording, std::shared_ptr<PersistentModel> record,
                                ModelContainer& container);

    struct Leftover {
        QString recording;
        PendingMeta meta;
        double duration = 0;
    };
    // The whole recordings ("tirn-recording-<UUID>.m4a", or "tirn-mac-<UUID>.m4a" as
    // earlier versions named them) directly in `folder` that have a description,
    // oldest first. A described recording that is empty or cannot be read goes with its
    // description, and so does a description left without its recording or that cannot be read;
    // with `clearUndescribed`, a recording without a description goes too. Blocks (disk, decoder).
    static std::vector<Leftover> collect(const QString& folder, bool clearUndescribed = false);

    // At launch: collects, on a worker, the dictations in the folders of runs that are over
    // (whenever they ended) and those an earlier version left in the temporary folder, then hands
    // each to `queue` (main thread), unless the queue's store already holds the dictation (the
    // run ended after its save): those only leave their files. A folder of an ended run goes once
    // nothing is left in it. The number kept.
    static QCoro::Task<int> recover(OfflineTranscriptionQueue& queue);
};

} // namespace tirn

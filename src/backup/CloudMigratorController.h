#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class CloudMirror;
class ModelContainer;
class ModelContext;

// The move itself: once another computer has moved, this one checks the sync folder, takes a
// safety backup, opens the synced store, waits for the other computer's data, copies
// its own, folds duplicates, checks the copy, waits until it has been sent, marks the move and
// records it. The older store is only read.
namespace CloudMigrator {

enum class MigrationError { verificationFailed, noICloudAccount, cloudImportTimeout, cloudExportTimeout };

inline const QString migrationErrorDomain = QStringLiteral("CloudMigrator.MigrationError");
QString migrationErrorText(MigrationError error, qint64 missing = 0);
Failure migrationFailure(MigrationError error, qint64 missing = 0);
// The case a failure of the move stands for, when it is one of ours.
std::optional<MigrationError> migrationErrorOf(const Failure& failure);

// The waits, in seconds. Tests scale them down.
struct MigrationWaits {
    double poll = 0.5;
    double shortImport = 15;
    double longImport = 120;
    double settleQuiet = 5;
    double settleMax = 45;
    double exportBudget = 90;
};
MigrationWaits migrationWaits();
void setMigrationWaitScale(double factor);

// The mirror of the new store through the sync folder, not yet started, which the move runs
// for its length: the other computer's data comes in through it and the copy goes out.
using MirrorFactory = std::function<std::unique_ptr<CloudMirror>(ModelContainer&)>;
// Empty: the standard mirror. Tests give one with their timing, or a paused one.
void setMirrorFactory(MirrorFactory factory);

// Polls `CloudSyncStatus::shared()` on the application's clock. Main thread.
QCoro::Task<bool> waitForImport(double budget);
QCoro::Task<> waitForSettle(double quiet, double maximum);
// Whether a move's copy has gone out: an export ended well since `baseline`, or
// `sentEverything` says nothing is left to send (a copy that changed nothing in the synced
// store has nothing to export, and counts as sent). Main thread.
bool copyHasGoneOut(const std::optional<QDateTime>& baseline, const std::function<bool()>& sentEverything);
// Polls `copyHasGoneOut` until it holds or `budget` has passed.
QCoro::Task<bool> waitForExport(std::optional<QDateTime> baseline, double budget,
                                std::function<bool()> sentEverything = {});

// Whether the store holds a dictation, mode, note, preset, dictionary entry or monthly
// aggregate; a count that fails counts as none. Main thread; disk.
bool cloudStoreHasData(ModelContext& context);

// Moves the data of `current` (the older store the run is on) into the synced store
// and returns that store's new container. A call while one runs fails at once with the
// cancellation failure and changes nothing, as does a call while a move's copy is still
// going out. Main thread.
// When the copy has not gone out within the wait, the move fails with the export time-out
// but is not given up: `CloudMigratorPendingSend` keeps sending it and ends it.
QCoro::Task<Expected<std::shared_ptr<ModelContainer>, Failure>> migrate(ModelContainer& current);
// The end of a move whose copy has been sent: the marker when no other computer wrote one,
// the whole-data file removed, the move recorded on this computer and logged. Main thread.
QCoro::Task<Expected<void, Failure>> completeMove(ModelContext& cloud, bool markerPresent, bool adopted,
                                                  qint64 copiedCount);

} // namespace CloudMigrator

} // namespace tirn

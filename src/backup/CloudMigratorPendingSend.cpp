/*
 * Holds a move whose copy is verified but not yet sent, and polls until it has gone out, then
 * completes the move in a detached coroutine. At most one such object waits at a time, through
 * `waiting`; `ending` takes over once it hands its move on, so `isPending` stays true until the
 * completion ends.
 */
#include "backup/CloudMigratorPendingSend.h"

#include "backup/CloudMigratorController.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/NotificationCenter.h"
#include "model/store/ModelContainer.h"
#include "sync/CloudMigrator.h"
#include "sync/CloudMirror.h"

#include <chrono>
#include <utility>

namespace tirn {

namespace {

const QString moveTag = QStringLiteral("SYNC");

CloudMigratorPendingSend* waiting = nullptr;
bool ending = false;

} // namespace

CloudMigratorPendingSend::CloudMigratorPendingSend(Move move) : m_move(std::move(move))
{
    // The poll is in seconds: 0.5 becomes 500 ms. The first check comes after one interval, not at
    // once.
    m_poll.setInterval(std::chrono::milliseconds(qint64(CloudMigrator::migrationWaits().poll * 1000.0)));
    connect(&m_poll, &QTimer::timeout, this, &CloudMigratorPendingSend::check);
    m_poll.start();
}

CloudMigratorPendingSend::~CloudMigratorPendingSend() = default;

void CloudMigratorPendingSend::keep(Move move)
{
    // A newer move replaces the one still waiting, whose timer goes with it.
    drop();
    debugLog(QStringLiteral("MIGRATION CloudKit : copie vérifiée mais pas encore envoyée — l'envoi continue, la "
                            "migration se termine dès qu'elle est partie"),
             moveTag);
    waiting = new CloudMigratorPendingSend(std::move(move));
}

bool CloudMigratorPendingSend::isPending()
{
    return waiting || ending;
}

void CloudMigratorPendingSend::drop()
{
    // Deletes only an object still polling; a completion already started is not cancelled.
    delete std::exchange(waiting, nullptr);
}

void CloudMigratorPendingSend::check()
{
    // As the move's own wait.
    const std::function<bool()> sentEverything = [this] { return m_move.mirror->hasSentEverything(); };
    if (!CloudMigrator::copyHasGoneOut(m_move.exportBaseline, sentEverything))
        return;
    m_poll.stop();
    // Cleared so that `drop` cannot delete an object that is already due for `deleteLater`.
    waiting = nullptr;
    // Set before the start, because the coroutine runs at once up to its first suspension and may
    // already clear it before `startDetached` returns.
    ending = true;
    startDetached(finish(std::move(m_move)));
    // Not from inside the timer's own signal.
    deleteLater();
}

// Takes the move by value, so it lives in the coroutine and not in the object about to be deleted.
QCoro::Task<> CloudMigratorPendingSend::finish(Move move)
{
    // The end of the move keeps the passes that must not touch a moving store away, as the
    // move itself does.
    CloudMigrator::setMigrating(true);
    QCoro::Task<Expected<void, Failure>> completing =
        CloudMigrator::completeMove(move.container->mainContext(), move.markerPresent, move.adopted, move.copiedCount);
    const Expected<void, Failure> completed = co_await std::move(completing);
    // Both marks are cleared on success and failure alike, and before the notification, so its
    // observers find no move in progress.
    CloudMigrator::setMigrating(false);
    ending = false;
    if (!completed) {
        debugLog(QStringLiteral("MIGRATION CloudKit remise à plus tard : ") + completed.error().logDescription(),
                 moveTag);
        co_return;
    }
    NotificationCenter::instance().post(NotificationCenter::cloudMigrationFinished);
}

} // namespace tirn

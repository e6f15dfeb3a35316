// The store thread's writer of the journal of the user's writes: its connections, and the
// journals runs that have ended left, which go in before anything of this run (kept apart from
// UserWriteJournal.cpp for its length), and how it tells the main thread.
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/UserWriteJournal.h"
#include "model/journal/UserWriteJournalStore.h"
#include "model/store/ModelContainer.h"

#include <QMetaObject>
#include <QPromise>

#include <memory>
#include <thread>

namespace tirn {

namespace {

// How long the store's thread waits for another writer before it says so, and tries again.
constexpr int storeBusyWaitMs = 2000;

} // namespace

QFuture<void> UserWriteJournal::nextProgress()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    connect(
        this, &UserWriteJournal::progressed, this, [promise] { promise->finish(); }, Qt::SingleShotConnection);
    return future;
}

void UserWriteJournal::post(std::function<void()> onMainThread)
{
    QMetaObject::invokeMethod(this, std::move(onMainThread), Qt::QueuedConnection);
}

bool UserWriteJournal::applyLeftJournals()
{
    int waiting = 0;
    QStringList types;
    for (size_t i = 0; i < m_configurations.size() && !m_stopping; ++i) {
        const UserWriteReplay::LeftJournals left = UserWriteReplay::applyLeftJournals(m_writer->mainContext(), int(i));
        waiting += left.waiting;
        if (!left.typeNames.isEmpty()) {
            // The contexts read the texts before these went in.
            std::lock_guard lock(m_mutex);
            m_stores[i]->leftJournalsWrote = true;
        }
        for (const QString& type : left.typeNames)
            if (!types.contains(type))
                types << type;
    }
    if (!types.isEmpty()) {
        types.sort();
        post([this, types] { Q_EMIT leftJournalsApplied(types); });
    }
    const bool done = waiting == 0 && !m_stopping;
    // Those taken over whose entries are still in their files only go with the next batch.
    if (done && !othersWaiting())
        post([this] { Q_EMIT leftJournalsDone(); });
    return done;
}

void UserWriteJournal::pause()
{
    for (int waited = 0; waited < 20 && !m_stopping; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool UserWriteJournal::openWriter()
{
    if (m_writer)
        return true;
    auto opened = ModelContainer::openWriter(m_configurations);
    if (!opened) {
        if (!m_unopenedSaid)
            debugLog(QStringLiteral("STORE magasin inaccessible (%1) : écritures en attente, réessai")
                         .arg(opened.error().message),
                     QStringLiteral("FLOW"));
        m_unopenedSaid = true;
        return false;
    }
    m_unopenedSaid = false;
    m_writer = *opened;
    for (size_t i = 0; i < m_configurations.size(); ++i) {
        SqliteDatabase& db = m_writer->database(int(i));
        db.setBusyTimeout(storeBusyWaitMs);
        db.giveUpWaitingWhen([this] { return m_stopping.load(); });
    }
    return true;
}

} // namespace tirn

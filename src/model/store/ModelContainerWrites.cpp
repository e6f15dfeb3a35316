// The container's saves while another writer holds its files, and the road of the user's writes
// through their journal (kept apart from ModelContainer.cpp for its length).
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "model/journal/UserWriteReplay.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

namespace tirn {

namespace {

// At the end, once the passes are over: how long the end still waits for another writer to let
// the files go, though the journal keeps what waits for the next open.
constexpr std::chrono::milliseconds anotherWritersMoment{1000};

} // namespace

void ModelContainer::holdSaves()
{
    if (++m_saveHolds == 1 && m_userWrites)
        m_userWrites->passBegins();
}

void ModelContainer::releaseSaves()
{
    if (m_saveHolds > 0 && --m_saveHolds == 0 && m_userWrites)
        m_userWrites->passEnds();
    // A save made now may be held again by the time it runs: what is left waits on.
    while (m_saveHolds == 0 && !m_heldSaves.empty()) {
        std::function<void()> save = std::move(m_heldSaves.front());
        m_heldSaves.erase(m_heldSaves.begin());
        save();
    }
    if (m_saveHolds == 0)
        Q_EMIT savesReleased();
}

bool ModelContainer::makeHeldSaves(std::chrono::steady_clock::time_point until)
{
    using namespace std::chrono;
    // A pass that stops may hand its hold to the next one before its last save: wait on.
    while (savesHeld()) {
        const auto left = std::min(duration_cast<milliseconds>(until - steady_clock::now()),
                                   milliseconds(std::numeric_limits<int>::max()));
        if (left <= milliseconds::zero())
            break;
        QEventLoop loop;
        connect(this, &ModelContainer::savesReleased, &loop, &QEventLoop::quit);
        QTimer::singleShot(left, &loop, &QEventLoop::quit);
        // Nothing the user does meanwhile is taken up: the run is ending.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return !savesHeld();
}

void ModelContainer::applyLeftWrites(bool mayLeaveToTheJournal)
{
    // What runs that ended left in their journals goes in before anything reads the records,
    // unless another writer holds the file or there is so much of it (a run that ended while a
    // long stream of saves was on its way into the store) that the window would wait for seconds:
    // then the run's journal takes those journals over, and its contexts show what they hold.
    const std::unique_ptr<ModelContext> replaying = makeContext();
    // What an earlier call read lets its journals' locks go.
    m_leftWrites.clear();
    m_leftWrites.resize(m_configurations.size());
    m_takenOver.resize(m_configurations.size());
    for (size_t i = 0; i < m_configurations.size(); ++i) {
        const bool held = i < m_heldAtOpen.size() && m_heldAtOpen[i];
        if (i < m_leftToTheJournal.size())
            m_leftToTheJournal[i] = false;
        // Too long: only the records a user types into are read now, each one's newest values, so
        // that what the user types at once builds on what the ended runs typed; the rest (a long
        // stream of dictations) goes through the journal's thread, first of all, while the
        // window shows what the store holds.
        const bool tooLong = mayLeaveToTheJournal && i < m_leftToTheJournal.size()
            && UserWriteFile::bytesOfJournals(m_configurations[i].filePath) > leftWritesAtTheOpen;
        if (held || tooLong) {
            m_leftWrites[i] = UserWriteReplay::readLeftJournals(*m_databases[i], m_configurations[i],
                                                                tooLong ? UserWriteReplay::Reading::typedInto
                                                                        : UserWriteReplay::Reading::whole);
            for (const UserWriteFile::Left& left : m_leftWrites[i].journals)
                m_takenOver[i] << UserWriteFile::nameOf(left.path);
            if (m_leftWrites[i].othersInFiles) {
                m_leftToTheJournal[i] = true;
                debugLog(QStringLiteral("STORE %1 : écritures d'une session précédente trop longues pour l'ouverture, "
                                        "faites par le fil du journal")
                             .arg(QFileInfo(m_configurations[i].filePath).fileName()),
                         QStringLiteral("FLOW"));
            }
            continue;
        }
        const UserWriteReplay::LeftJournals left = UserWriteReplay::applyLeftJournals(*replaying, int(i));
        if (left.highestPlace < std::numeric_limits<qint64>::max())
            m_leftWrites[i].nextPlace = std::max<qint64>(1, left.highestPlace + 1);
        // Long texts typed in then: their search copies, as at any open.
        if (!left.typeNames.isEmpty())
            (void)DeferredSearchText::refresh(*m_databases[i], m_configurations[i]);
    }
}

void ModelContainer::keepUserWrites()
{
    if (m_userWrites)
        return;
    m_userWrites = std::make_unique<UserWriteJournal>(m_configurations, std::move(m_leftWrites));
    m_leftWrites.clear();
    for (const auto& db : m_databases)
        db->neverWaitForTheWriteLock();
    m_mainContext->journalSaves();
    connect(m_userWrites.get(), &UserWriteJournal::applied, this,
            [this](int storeIndex, const UserWriteReplay::Applied& applied) {
                if (applied.deferredText && m_deferredSearchText)
                    m_deferredSearchText->noted(storeIndex);
            });
    // Written by the journal's thread once another writer let the files go, or because there was
    // too much of it for the open: the screens follow.
    connect(m_userWrites.get(), &UserWriteJournal::leftJournalsApplied, this, [this](const QStringList& types) {
        (void)m_mainContext->refreshUnchanged(types);
        announceSave(types);
    });
    connect(m_userWrites.get(), &UserWriteJournal::leftJournalsDone, this, &ModelContainer::caughtUp);
}

bool ModelContainer::catchingUpWithEndedRuns() const
{
    return std::find(m_leftToTheJournal.begin(), m_leftToTheJournal.end(), true) != m_leftToTheJournal.end();
}

void ModelContainer::caughtUp()
{
    if (!catchingUpWithEndedRuns())
        return;
    std::fill(m_leftToTheJournal.begin(), m_leftToTheJournal.end(), false);
    debugLog(QStringLiteral("STORE écritures des sessions précédentes faites"), QStringLiteral("FLOW"));
    if (!heldByAnotherWriter())
        startUpgrade();
    Q_EMIT caughtUpWithEndedRuns();
}

ModelContainer::WritesAtTheEnd ModelContainer::endWrites(std::chrono::steady_clock::time_point until)
{
    using namespace std::chrono;
    WritesAtTheEnd end;
    if (!m_userWrites) {
        end.waited = savesHeld();
        end.passesEnded = makeHeldSaves(until);
        return end;
    }
    end.waited = !m_userWrites->settled();
    std::optional<steady_clock::time_point> passesOver;
    for (;;) {
        const auto now = steady_clock::now();
        const bool passes = savesHeld();
        const UserWriteJournal::State state = m_userWrites->state();
        if (!passes && !passesOver)
            passesOver = now;
        if (!passes && state.waiting == 0)
            break;
        if (!passes && state.unsafe == 0 && now - *passesOver >= anotherWritersMoment)
            break;
        if (now >= until)
            break;
        QEventLoop loop;
        connect(m_userWrites.get(), &UserWriteJournal::progressed, &loop, &QEventLoop::quit);
        connect(this, &ModelContainer::savesReleased, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::min(milliseconds(50), duration_cast<milliseconds>(until - now)), &loop,
                           &QEventLoop::quit);
        // Nothing the user does meanwhile is taken up: the run is ending.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    end.passesEnded = !savesHeld();
    m_userWrites->stop();
    // The contexts take what the last reports say.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const UserWriteJournal::State state = m_userWrites->state();
    end.kept = state.waiting - state.unsafe;
    end.lost = state.unsafe;
    return end;
}

} // namespace tirn

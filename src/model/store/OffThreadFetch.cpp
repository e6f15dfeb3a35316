#include "model/store/OffThreadFetch.h"

#include "base/WorkerPool.h"

#include <QCoreApplication>

#include <mutex>

namespace tirn {

namespace {

// A key's answer shows within a tenth of a second: what a long read found by then shows first.
constexpr OffThreadFetch::PartAnswerTimes usualPartAnswerTimes{std::chrono::milliseconds(50),
                                                               std::chrono::milliseconds(100)};

std::mutex partAnswerTimesMutex;
std::optional<OffThreadFetch::PartAnswerTimes> partAnswerTimesForTesting;

} // namespace

QThreadPool& OffThreadFetch::pool()
{
    // Two: a read replaced by the next key stops within a few steps, so one more is enough for
    // a page asked meanwhile elsewhere.
    static QThreadPool& reads = newOwnPool(QStringLiteral("tirn.store.screenReads"), 2);
    return reads;
}

OffThreadFetch::PartAnswerTimes OffThreadFetch::partAnswerTimes()
{
    std::lock_guard lock(partAnswerTimesMutex);
    return partAnswerTimesForTesting.value_or(usualPartAnswerTimes);
}

void OffThreadFetch::setPartAnswerTimesForTesting(std::optional<PartAnswerTimes> times)
{
    std::lock_guard lock(partAnswerTimesMutex);
    partAnswerTimesForTesting = times;
}

OffThreadFetch::Handover::Handover()
{
    const PartAnswerTimes times = partAnswerTimes();
    m_next = std::chrono::steady_clock::now() + times.first;
    m_every = times.every;
}

bool OffThreadFetch::Handover::due(size_t rowsFound)
{
    // Handed over once when the first time comes, then only as more is found.
    if (m_handed && *m_handed == rowsFound)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_next)
        return false;
    m_next = now + m_every;
    m_handed = rowsFound;
    return true;
}

void OffThreadFetch::onMainThread(std::function<void()> run)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
}

} // namespace tirn

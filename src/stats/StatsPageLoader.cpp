#include "stats/StatsPageLoader.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/MemoryRelease.h"
#include "base/PassPool.h"
#include "base/WorkerPool.h"
#include "model/store/ModelContainer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace tirn {

QThreadPool& StatsPageLoader::readPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn.stats-page"), 1);
    return pool;
}

StatsPageLoader::StatsPageLoader(Now now, QObject* parent) : QObject(parent), m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return Clock::now(); };
}

void StatsPageLoader::request(const ModelContainer& container)
{
    m_configurations = container.configurations();
    if (m_running) {
        m_dirty = true;
        return;
    }
    startRead();
}

void StatsPageLoader::startRead()
{
    m_running = true;
    m_dirty = false;
    std::vector<StoreConfiguration> configurations = m_configurations;
    for (auto& config : configurations)
        config.journal.reset();
    const QDateTime now = m_now();
    QPointer<StatsPageLoader> self(this);
    readPool().start([self, configurations, now] {
        runBelowTheWindow();
        std::optional<StatsPageFigures> figures;
        const auto read = ModelContainer::readConsistently(
            configurations, [&](ModelContext& context) { figures = StatsPageFigures::read(context, now); });
        if (!read) {
            debugLog(QStringLiteral("STATS page illisible : ") + read.error().localizedDescription(),
                     QStringLiteral("FLOW"));
            figures.reset();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, figures] {
                if (self)
                    self->finishRead(figures);
            },
            Qt::QueuedConnection);
    });
}

void StatsPageLoader::finishRead(const std::optional<StatsPageFigures>& figures)
{
    // A read of the whole history leaves its page cache in the worker's free lists.
    MemoryRelease::shared().requestSoon();
    // Shown even when a newer read follows: a busy store must not leave the page without figures.
    if (m_dirty)
        startRead();
    else
        m_running = false;
    if (figures) {
        m_delivered = true;
        Q_EMIT loaded(*figures);
    } else if (!m_delivered) {
        // A store that cannot be read holds no records as far as the page goes: it shows
        // zeros rather than waiting for ever. Later failures keep the figures on screen.
        StatsPageFigures none;
        none.now = m_now();
        m_delivered = true;
        Q_EMIT loaded(none);
    }
}

} // namespace tirn

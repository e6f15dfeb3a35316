#include "sync/HybridClock.h"

#include "base/Clock.h"

#include <QRegularExpression>

namespace tirn {

namespace {

QString format(qint64 ms, qint64 counter, const QString& device)
{
    return QStringLiteral("%1.%2.%3")
        .arg(ms, 13, 10, QLatin1Char('0'))
        .arg(counter, 6, 10, QLatin1Char('0'))
        .arg(device);
}

const QRegularExpression& stampForm()
{
    static const QRegularExpression form(QStringLiteral("^(\\d{13})\\.(\\d{6})\\.([0-9A-Fa-f-]{36})$"));
    return form;
}

} // namespace

HybridClock::HybridClock(QString deviceID) : m_device(std::move(deviceID))
{
}

QString HybridClock::tick(qint64 nowMs)
{
    if (nowMs > m_ms) {
        m_ms = nowMs;
        m_counter = 0;
    } else {
        ++m_counter;
    }
    return format(m_ms, m_counter, m_device);
}

QString HybridClock::stampSave(qint64 savedMs, const QString& previous) const
{
    const auto match = stampForm().match(previous);
    if (!match.hasMatch())
        return format(savedMs, 0, m_device);
    const qint64 ms = match.captured(1).toLongLong();
    if (savedMs > ms)
        return format(savedMs, 0, m_device);
    return format(ms, match.captured(2).toLongLong() + 1, m_device);
}

bool HybridClock::observe(const QString& stamp, qint64 nowMs)
{
    const QString kept = bounded(stamp, nowMs);
    const auto match = stampForm().match(kept);
    if (!match.hasMatch())
        return true;
    const qint64 ms = match.captured(1).toLongLong();
    const qint64 counter = match.captured(2).toLongLong();
    if (ms > m_ms || (ms == m_ms && counter > m_counter)) {
        m_ms = ms;
        m_counter = counter;
    }
    return kept == stamp;
}

bool HybridClock::observe(const QString& stamp)
{
    return observe(stamp, Clock::now().toMSecsSinceEpoch());
}

QString HybridClock::bounded(const QString& stamp, qint64 nowMs)
{
    const auto match = stampForm().match(stamp);
    if (!match.hasMatch() || match.captured(1).toLongLong() <= nowMs + maxAheadMs)
        return stamp;
    return format(nowMs, match.captured(2).toLongLong(), match.captured(3));
}

QString HybridClock::last() const
{
    return m_ms == 0 ? QString() : format(m_ms, m_counter, m_device);
}

bool HybridClock::isValid(const QString& stamp)
{
    return stampForm().match(stamp).hasMatch();
}

std::optional<qint64> HybridClock::wallTimeMs(const QString& stamp)
{
    const auto match = stampForm().match(stamp);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

} // namespace tirn

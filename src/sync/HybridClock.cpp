#include "sync/HybridClock.h"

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

void HybridClock::observe(const QString& stamp)
{
    const auto match = stampForm().match(stamp);
    if (!match.hasMatch())
        return;
    const qint64 ms = match.captured(1).toLongLong();
    const qint64 counter = match.captured(2).toLongLong();
    if (ms > m_ms || (ms == m_ms && counter > m_counter)) {
        m_ms = ms;
        m_counter = counter;
    }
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

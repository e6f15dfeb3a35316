#include "sync/HybridClock.h"

#include "base/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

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
    return observe(stamp, correctedMs(Clock::now().toMSecsSinceEpoch()));
}

QString HybridClock::bounded(const QString& stamp, qint64 nowMs)
{
    const auto match = stampForm().match(stamp);
    if (!match.hasMatch() || match.captured(1).toLongLong() <= nowMs + maxAheadMs)
        return stamp;
    return format(nowMs, match.captured(2).toLongLong(), match.captured(3));
}

namespace {

bool isDeviceName(const QString& text)
{
    return stampForm().match(QStringLiteral("0000000000000.000000.") + text).hasMatch();
}

} // namespace

qint64 HybridClock::Seen::largest() const
{
    qint64 most = std::numeric_limits<qint64>::min();
    for (const Reading& reading : readings)
        most = std::max(most, reading.gap);
    return most;
}

void HybridClock::keep(QHash<QString, Seen>& seen, const QString& device, qint64 gap, qint64 wallMs)
{
    auto known = seen.find(device);
    if (known == seen.end()) {
        if (seen.size() >= maxComputers) {
            // A folder of many computers' files (outside input) holds no more than the last ones read.
            auto oldest = seen.begin();
            for (auto it = seen.begin(); it != seen.end(); ++it) {
                if (it->lastReadMs() < oldest->lastReadMs())
                    oldest = it;
            }
            seen.erase(oldest);
        }
        known = seen.insert(device, Seen{});
    }
    // Older than the hour, or read after this computer's clock went back: what it said goes.
    auto& readings = known->readings;
    readings.erase(
        std::remove_if(readings.begin(), readings.end(),
                       [wallMs](const Seen::Reading& r) { return wallMs - r.atMs > keptMs || r.atMs > wallMs; }),
        readings.end());
    if (!readings.empty() && wallMs - readings.back().atMs < slotMs)
        readings.back().gap = std::max(readings.back().gap, gap);
    else
        readings.push_back({gap, wallMs});
}

void HybridClock::learn(const QString& stamp, qint64 wallMs, qint64 writerOffsetMs)
{
    const auto match = stampForm().match(stamp);
    if (!match.hasMatch() || match.captured(2).toLongLong() != 0 || !isWithinBound(writerOffsetMs))
        return;
    const QString device = match.captured(3).toUpper();
    if (device == m_device.toUpper())
        return;
    // A stamp has thirteen digits and the offset is bounded: no difference here overflows.
    const qint64 gap = match.captured(1).toLongLong() - writerOffsetMs - wallMs;
    if (isWithinBound(gap))
        keep(m_ahead, device, gap, wallMs);
}

void HybridClock::takeReport(const QString& device, qint64 aheadMs, qint64 wallMs)
{
    if (device.toUpper() != m_device.toUpper() && isDeviceName(device) && isWithinBound(aheadMs))
        keep(m_reported, device.toUpper(), aheadMs, wallMs);
}

qint64 HybridClock::offsetMs() const
{
    // How far each other computer's own time runs from this one's, as far as it is sure: from
    // the one bound that says it is not none, or none when its word says so. A computer that
    // says nothing of this one, whose saves only show it is not ahead, has no say; nor has one
    // whose word its own saves belie.
    std::vector<qint64> clocks{0};
    for (auto it = m_ahead.cbegin(); it != m_ahead.cend(); ++it) {
        const qint64 atLeast = it->largest();
        const auto word = m_reported.constFind(it.key());
        const std::optional<qint64> atMost =
            word == m_reported.constEnd() ? std::nullopt : std::optional<qint64>(-word->largest());
        if (atMost && *atMost < atLeast)
            continue;
        if (atLeast > 0)
            clocks.push_back(atLeast);
        else if (atMost)
            clocks.push_back(std::min<qint64>(*atMost, 0));
    }
    // The earlier of two middle ones: every computer picks the same clock among the same ones.
    std::sort(clocks.begin(), clocks.end());
    return std::clamp(clocks[(clocks.size() - 1) / 2], -maxOffsetMs, maxOffsetMs);
}

QHash<QString, qint64> HybridClock::aheadOfHere() const
{
    const qint64 offset = offsetMs();
    QHash<QString, qint64> ahead;
    for (auto it = m_ahead.cbegin(); it != m_ahead.cend(); ++it)
        ahead.insert(it.key(), it->largest() - offset);
    return ahead;
}

QHash<QString, qint64> HybridClock::aheadOfOwnTime() const
{
    QHash<QString, qint64> ahead;
    for (auto it = m_ahead.cbegin(); it != m_ahead.cend(); ++it)
        ahead.insert(it.key(), it->largest());
    return ahead;
}

QString HybridClock::learntText() const
{
    const auto seenObject = [](const QHash<QString, Seen>& seen) {
        QJsonObject object;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            QJsonArray readings;
            for (const Seen::Reading& reading : it->readings)
                readings.append(QJsonArray{reading.gap, reading.atMs});
            object.insert(it.key(), readings);
        }
        return object;
    };
    const QJsonObject learnt{{QStringLiteral("ahead"), seenObject(m_ahead)},
                             {QStringLiteral("reports"), seenObject(m_reported)}};
    return QString::fromUtf8(QJsonDocument(learnt).toJson(QJsonDocument::Compact));
}

void HybridClock::restoreLearnt(const QString& text)
{
    const QJsonObject learnt = QJsonDocument::fromJson(text.toUtf8()).object();
    const auto seenOf = [&learnt](const QString& key) {
        QHash<QString, Seen> seen;
        const QJsonObject object = learnt.value(key).toObject();
        for (auto it = object.begin(); it != object.end() && seen.size() < maxComputers; ++it) {
            if (!isDeviceName(it.key()))
                continue;
            // Each reading as [gap, time]; an earlier version kept one reading alone.
            QJsonArray readings = it.value().toArray();
            if (!readings.isEmpty() && readings.at(0).isDouble())
                readings = QJsonArray{readings};
            Seen kept;
            for (const QJsonValue& each : readings) {
                const QJsonArray pair = each.toArray();
                const qint64 gap = pair.at(0).toInteger(maxOffsetMs + 1);
                if (pair.size() == 2 && isWithinBound(gap) && pair.at(1).isDouble()
                    && kept.readings.size() < size_t(keptMs / slotMs) + 1)
                    kept.readings.push_back({gap, pair.at(1).toInteger()});
            }
            if (!kept.readings.empty())
                seen.insert(it.key().toUpper(), kept);
        }
        return seen;
    };
    // What an earlier version kept of the others' words counted from their clocks' moved time:
    // left for the next batches to say again.
    m_ahead = seenOf(QStringLiteral("ahead"));
    m_reported = seenOf(QStringLiteral("reports"));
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

QString HybridClock::deviceOf(const QString& stamp)
{
    const auto match = stampForm().match(stamp);
    return match.hasMatch() ? match.captured(3).toUpper() : QString();
}

} // namespace tirn

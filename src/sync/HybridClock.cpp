#include "sync/HybridClock.h"

#include "base/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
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

// The middle of the computers' values, this computer's own (none) among them, each below none
// counted as none; of two middle ones, the nearer to none.
qint64 middleOf(const std::vector<qint64>& values)
{
    std::vector<qint64> all{0};
    for (qint64 value : values)
        all.push_back(std::max<qint64>(value, 0));
    std::sort(all.begin(), all.end());
    const size_t middle = all.size() / 2;
    return all.size() % 2 == 1 ? all[middle] : all[middle - 1];
}

template <typename Value>
std::vector<qint64> gapsOf(const QHash<QString, Value>& values, qint64 (*gap)(const Value&))
{
    std::vector<qint64> gaps;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        gaps.push_back(gap(it.value()));
    return gaps;
}

bool isDeviceName(const QString& text)
{
    return stampForm().match(QStringLiteral("0000000000000.000000.") + text).hasMatch();
}

} // namespace

void HybridClock::keep(QHash<QString, Seen>& seen, const QString& device, qint64 gap, qint64 wallMs)
{
    const auto known = seen.constFind(device);
    if (known == seen.constEnd() || gap >= known->gap || wallMs - known->atMs > keptMs || wallMs < known->atMs)
        seen.insert(device, Seen{gap, wallMs});
}

void HybridClock::learn(const QString& stamp, qint64 wallMs, qint64 writerOffsetMs)
{
    const auto match = stampForm().match(stamp);
    if (!match.hasMatch() || match.captured(2).toLongLong() != 0)
        return;
    const QString device = match.captured(3).toUpper();
    if (device == m_device.toUpper())
        return;
    const qint64 ms = match.captured(1).toLongLong();
    keep(m_behind, device, ms - wallMs, wallMs);
    keep(m_ahead, device, ms - writerOffsetMs - wallMs, wallMs);
}

void HybridClock::takeReport(const QString& device, qint64 aheadMs)
{
    if (device.toUpper() != m_device.toUpper())
        m_reported.insert(device.toUpper(), aheadMs);
}

qint64 HybridClock::offsetMs() const
{
    const qint64 behind = middleOf(gapsOf<Seen>(m_behind, [](const Seen& s) { return s.gap; }));
    const qint64 ahead = middleOf(gapsOf<qint64>(m_reported, [](const qint64& gap) { return gap; }));
    // Both at once say the computers disagree among themselves: this clock keeps its time.
    if (behind > 0 && ahead == 0)
        return std::min(behind, maxOffsetMs);
    if (ahead > 0 && behind == 0)
        return -std::min(ahead, maxOffsetMs);
    return 0;
}

QHash<QString, qint64> HybridClock::aheadOfHere() const
{
    const qint64 offset = offsetMs();
    QHash<QString, qint64> ahead;
    for (auto it = m_ahead.cbegin(); it != m_ahead.cend(); ++it)
        ahead.insert(it.key(), it->gap - offset);
    return ahead;
}

QString HybridClock::learntText() const
{
    const auto seenObject = [](const QHash<QString, Seen>& seen) {
        QJsonObject object;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            object.insert(it.key(), QJsonArray{it->gap, it->atMs});
        return object;
    };
    QJsonObject reported;
    for (auto it = m_reported.cbegin(); it != m_reported.cend(); ++it)
        reported.insert(it.key(), it.value());
    const QJsonObject learnt{{QStringLiteral("behind"), seenObject(m_behind)},
                             {QStringLiteral("ahead"), seenObject(m_ahead)},
                             {QStringLiteral("reported"), reported}};
    return QString::fromUtf8(QJsonDocument(learnt).toJson(QJsonDocument::Compact));
}

void HybridClock::restoreLearnt(const QString& text)
{
    const QJsonObject learnt = QJsonDocument::fromJson(text.toUtf8()).object();
    const auto seenOf = [&learnt](const QString& key) {
        QHash<QString, Seen> seen;
        const QJsonObject object = learnt.value(key).toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonArray pair = it.value().toArray();
            if (isDeviceName(it.key()) && pair.size() == 2)
                seen.insert(it.key().toUpper(), Seen{pair[0].toInteger(), pair[1].toInteger()});
        }
        return seen;
    };
    m_behind = seenOf(QStringLiteral("behind"));
    m_ahead = seenOf(QStringLiteral("ahead"));
    m_reported.clear();
    const QJsonObject reported = learnt.value(QStringLiteral("reported")).toObject();
    for (auto it = reported.begin(); it != reported.end(); ++it) {
        if (isDeviceName(it.key()) && it.value().isDouble())
            m_reported.insert(it.key().toUpper(), it.value().toInteger());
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

QString HybridClock::deviceOf(const QString& stamp)
{
    const auto match = stampForm().match(stamp);
    return match.hasMatch() ? match.captured(3).toUpper() : QString();
}

} // namespace tirn

/*
 * Keeps, for each computer, its latest stamp, the history of its clock offsets and the gaps it
 * reported to other computers, so that edits in a document can be dated fairly without the mirror.
 * Entries come in through `fromJson`, `set` or `merge`, keyed by the computer their stamp names,
 * and leave through `toJson`. `editedAt` looks up the offset in force when an edit was made and
 * passes it to `DeletionRule`, while `teach` feeds the entries to a live clock. Reading and
 * merging end by trimming the table to `maxComputers`.
 */
#include "sync/DeviceClocks.h"

#include "sync/HybridClock.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tirn {

namespace {

// Reader and writer share these names; changing one makes that part of documents already written
// unreadable.
const QString stampMember = QStringLiteral("stamp");
const QString movesMember = QStringLiteral("moves");
const QString aheadMember = QStringLiteral("ahead");

// A whole number a double holds exactly: its range is tested before it becomes an integer.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range test is negated so that NaN, which fails every comparison, is refused too. The
    // second test refuses fractions such as 1.5.
    if (!(std::abs(number) <= 9.0e15) || number != std::trunc(number))
        return std::nullopt;
    return qint64(number);
}

bool namesAComputer(const QString& device)
{
    // The name is completed to a whole stamp with a zero time, so it is judged by the same rule as
    // the names in real stamps.
    return HybridClock::isValid(QStringLiteral("0000000000000.000000.") + device);
}

} // namespace

DeviceClocks DeviceClocks::fromJson(const QJsonObject& object, std::optional<qint64> nowMs)
{
    DeviceClocks clocks;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject member = it.value().toObject();
        Entry entry;
        entry.stamp = member.value(stampMember).toString();
        // A member that is no object ends here as well, as its stamp reads as empty. The key must
        // match the stamp's computer, otherwise one computer's clock could be filed under
        // another's name.
        if (!HybridClock::isValid(entry.stamp) || HybridClock::deviceOf(entry.stamp) != it.key().toUpper())
            continue;
        for (const QJsonValue& move : member.value(movesMember).toArray()) {
            const QJsonArray pair = move.toArray();
            const auto since = wholeNumber(pair.at(0));
            const auto offset = wholeNumber(pair.at(1));
            // A bad pair is skipped without losing the entry. Start times must strictly increase
            // because `savedFor` searches them by halves: of 100, 300, 200 the last is dropped.
            if (pair.size() != 2 || !since || !offset || *since < 0
                || (!entry.moves.empty() && *since <= entry.moves.back().sinceMs))
                continue;
            entry.moves.push_back({*since, std::clamp(*offset, -HybridClock::maxOffsetMs, HybridClock::maxOffsetMs)});
        }
        // The moves are in time order, so erasing from the front keeps the newest.
        if (entry.moves.size() > size_t(maxMoves))
            entry.moves.erase(entry.moves.begin(), entry.moves.end() - maxMoves);
        const QJsonObject ahead = member.value(aheadMember).toObject();
        for (auto word = ahead.begin(); word != ahead.end() && entry.ahead.size() < maxComputers; ++word) {
            const auto gap = wholeNumber(word.value());
            if (gap && HybridClock::isWithinBound(*gap) && namesAComputer(word.key()))
                entry.ahead.insert(word.key().toUpper(), *gap);
        }
        clocks.set(entry);
    }
    // Far-ahead stamps go before the trimming: they sort as the latest and would push out
    // computers with plausible ones.
    if (nowMs)
        clocks.dropFarAhead(*nowMs);
    clocks.keepLatest();
    return clocks;
}

QJsonObject DeviceClocks::toJson() const
{
    QJsonObject object;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        QJsonArray moves;
        for (const Move& move : it->moves)
            moves.append(QJsonArray{move.sinceMs, move.offsetMs});
        QJsonObject written{{stampMember, it->stamp}, {movesMember, moves}};
        // Left out when empty; `fromJson` reads a missing member as no gaps.
        if (!it->ahead.isEmpty()) {
            QJsonObject ahead;
            for (auto word = it->ahead.cbegin(); word != it->ahead.cend(); ++word)
                ahead.insert(word.key(), word.value());
            written.insert(aheadMember, ahead);
        }
        object.insert(it.key(), written);
    }
    return object;
}

std::optional<DeviceClocks::Entry> DeviceClocks::entry(const QString& device) const
{
    const auto found = m_entries.constFind(device.toUpper());
    if (found == m_entries.constEnd())
        return std::nullopt;
    return *found;
}

void DeviceClocks::set(const Entry& entry)
{
    // An entry with an invalid stamp is ignored silently. A valid one replaces what is held for
    // its computer, even if that is newer; `merge` is the call that compares.
    if (HybridClock::isValid(entry.stamp))
        m_entries.insert(HybridClock::deviceOf(entry.stamp), entry);
}

void DeviceClocks::merge(const DeviceClocks& other, bool replacing)
{
    for (auto it = other.m_entries.cbegin(); it != other.m_entries.cend(); ++it) {
        const auto held = m_entries.constFind(it.key());
        // Stamps begin with zero-padded digits of fixed width, so comparing them as text compares
        // their times. The whole entry is taken over, its moves are not combined, and on a tie the
        // held one stays unless `replacing` is set.
        if (replacing || held == m_entries.constEnd() || it->stamp > held->stamp)
            m_entries.insert(it.key(), *it);
    }
    keepLatest();
}

void DeviceClocks::keepLatest()
{
    if (m_entries.size() <= maxComputers)
        return;
    std::vector<QString> stamps;
    for (const Entry& entry : std::as_const(m_entries))
        stamps.push_back(entry.stamp);
    // Sorted latest first up to this position, which then holds the oldest stamp to keep. With
    // room for 3 and stamps 9, 7, 5, 2 it is 5, and 2 is erased. Each stamp names its own
    // computer, so no two are equal and the limit is met exactly.
    std::nth_element(stamps.begin(), stamps.begin() + (maxComputers - 1), stamps.end(), std::greater<>());
    const QString oldestKept = stamps[maxComputers - 1];
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->stamp < oldestKept ? m_entries.erase(it) : std::next(it);
}

DeletionRule::Saved DeviceClocks::savedFor(const QString& editor, const QDateTime& updatedAt) const
{
    const auto found = entry(editor);
    if (!found || !updatedAt.isValid())
        return DeletionRule::Saved{};
    const qint64 editedMs = updatedAt.toMSecsSinceEpoch();
    const auto after = std::upper_bound(found->moves.begin(), found->moves.end(), editedMs,
                                        [](qint64 ms, const Move& move) { return ms < move.sinceMs; });
    // The move before `after` was in force at the edit. With offset 0 from 100 and 2000 from 500,
    // an edit at 600 gets 2000 and one at exactly 500 does too. Edits at 300 or 50 get an empty
    // `Saved`, which leaves their date as it is.
    if (after == found->moves.begin() || std::prev(after)->offsetMs <= 0)
        return DeletionRule::Saved{};
    return DeletionRule::Saved{found->stamp, std::prev(after)->offsetMs};
}

QDateTime DeviceClocks::editedAt(const QDateTime& updatedAt, const QString& editor) const
{
    return DeletionRule::editedAt(updatedAt, editor, savedFor(editor, updatedAt));
}

void DeviceClocks::teach(HybridClock& clock, qint64 wallMs) const
{
    for (const Entry& entry : m_entries) {
        // The last move is the current offset; a computer without moves counts as 0.
        clock.learn(entry.stamp, wallMs, entry.moves.empty() ? 0 : entry.moves.back().offsetMs);
        // Of the gaps an entry reports, the one about this clock's own computer is used, under the
        // name of the computer that reported it.
        if (const auto said = entry.ahead.constFind(clock.device().toUpper()); said != entry.ahead.constEnd())
            clock.takeReport(HybridClock::deviceOf(entry.stamp), *said, wallMs);
    }
}

void DeviceClocks::dropFarAhead(qint64 nowMs)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const auto stampMs = HybridClock::wallTimeMs(it->stamp);
        // `erase` returns the next entry, so the loop steps forward itself only when it keeps one.
        it = stampMs && *stampMs > nowMs + HybridClock::maxOffsetMs ? m_entries.erase(it) : std::next(it);
    }
}

} // namespace tirn

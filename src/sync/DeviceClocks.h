#pragma once

#include "sync/DeletionRule.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace tirn {

class HybridClock;

// What the computers sharing the whole-data document learnt of their clocks, as the document
// carries it beside its data (a member that earlier readers pass over): of each computer, the
// stamp of its last write of the document (its time as its clock counts it) and how far its
// clock has moved its time (`HybridClock::offsetMs`), each offset from the moment, by its own
// time, it took it. Every writer carries what it knows of every computer, the later stamp of
// each.
//
// An edit a computer saved counts against a deletion by `DeletionRule::editedAt`, as on the
// mirror's road: its `updatedAt` moved by the offset its editor's clock had taken when the edit
// was made, never later than the editor's write stamp. A version is so weighed alike by every
// computer that reads one document. Outside input: a computer is named by a device identifier,
// the offsets and words are bounded by the rule, and at most `maxComputers` (the latest stamps),
// `maxMoves` offsets each and `maxComputers` words each are kept. Pure values; any thread.
class DeviceClocks {
public:
    // An offset its computer's clock took at its own time `sinceMs`.
    struct Move {
        qint64 sinceMs = 0;
        qint64 offsetMs = 0;
        bool operator==(const Move&) const = default;
    };
    struct Entry {
        QString stamp;
        std::vector<Move> moves = {}; // by `sinceMs`
        // Its word, by computer, of how far ahead of its own time each other computer's own time
        // ran (`HybridClock::aheadOfOwnTime`), which teaches a computer whose clock runs ahead.
        QHash<QString, qint64> ahead = {};
        bool operator==(const Entry&) const = default;
    };
    static constexpr int maxMoves = 16;
    static constexpr int maxComputers = 64;
    static inline const QString memberName = QStringLiteral("deviceClocks");

    // What a document's member holds; entries that are not of that form are passed over, and
    // so are, read at this computer's time `nowMs`, those `dropFarAhead` leaves out, before the
    // latest are kept.
    static DeviceClocks fromJson(const QJsonObject& object, std::optional<qint64> nowMs = std::nullopt);
    QJsonObject toJson() const;

    bool isEmpty() const { return m_entries.isEmpty(); }
    std::optional<Entry> entry(const QString& device) const;
    // The entry of the computer its stamp names.
    void set(const Entry& entry);
    // Takes in what `other` knows of a computer when its stamp is later than the one held, or
    // of every computer it names when `replacing`.
    void merge(const DeviceClocks& other, bool replacing = false);

    // The save a version edited at `updatedAt` on the computer `editor` counts by: that
    // computer's last stamp and the offset its clock had taken then; none when it had taken
    // none ahead.
    DeletionRule::Saved savedFor(const QString& editor, const QDateTime& updatedAt) const;
    // `DeletionRule::editedAt` of that version.
    QDateTime editedAt(const QDateTime& updatedAt, const QString& editor) const;

    // Teaches `clock`, read at this computer's own time `wallMs`, each computer's last write and
    // its word of this computer's clock.
    void teach(HybridClock& clock, qint64 wallMs) const;
    // Leaves out the computers whose last stamp is dated further ahead of `nowMs` (this
    // computer's time as its clock counts it) than any clock is taken to run
    // (`HybridClock::maxOffsetMs`): no clock wrote them, and they would stay the latest stamps,
    // ahead of every computer's, for as long.
    void dropFarAhead(qint64 nowMs);

private:
    void keepLatest();

    QHash<QString, Entry> m_entries; // by device, upper-case
};

} // namespace tirn

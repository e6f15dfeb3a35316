#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tirn {

class SqliteDatabase;

// The mirror's own bookkeeping, kept in the store file beside the records so that it moves
// in the same transactions as they do: which mirror name each row travels under and the
// clock of its last change (a deleted record keeps its name and clock, so an older change
// arriving late cannot bring it back), which of each other device's batches were applied (all
// up to its cursor, and those applied after it while an earlier one was still unusable; this
// device's own too, once they are read back into a store file made anew),
// the batches built but not yet written to the folder, and the export sequence and clock. A
// store made by an earlier version gains the columns added since when it is prepared.
class MirrorTables {
public:
    struct RecordState {
        QString name;
        QString recordType;
        qint64 rowID = 0; // 0 once deleted
        QString clock;
        bool deleted = false;
        // How far the clock of the computer that saved this version moved its time then (the
        // offset its batch said, or this computer's own when it sent it).
        qint64 clockOffsetMs = 0;
    };
    struct JournalRow {
        qint64 sequence = 0;
        QString recordType;
        qint64 rowID = 0;
        qint64 savedAtMs = 0;
    };

    static Expected<void, StoreError> prepare(SqliteDatabase& db);

    static Expected<QHash<QString, RecordState>, StoreError> statesByName(SqliteDatabase& db, const QStringList& names);
    static Expected<QHash<qint64, RecordState>, StoreError> statesByRow(SqliteDatabase& db, const QString& recordType,
                                                                        const std::vector<qint64>& rowIDs);
    static Expected<void, StoreError> writeStates(SqliteDatabase& db, const std::vector<RecordState>& states);

    static Expected<QHash<QString, qint64>, StoreError> cursors(SqliteDatabase& db);
    static Expected<void, StoreError> setCursor(SqliteDatabase& db, const QString& device, qint64 sequence);
    // The batches applied beyond each device's cursor, by device.
    static Expected<QHash<QString, QSet<qint64>>, StoreError> appliedAfterCursors(SqliteDatabase& db);
    // Sets a device's cursor and the batches applied beyond it.
    static Expected<void, StoreError> setApplied(SqliteDatabase& db, const QString& device, qint64 cursor,
                                                 const QSet<qint64>& above);

    static Expected<std::optional<QString>, StoreError> value(SqliteDatabase& db, const QString& key);
    static Expected<void, StoreError> setValue(SqliteDatabase& db, const QString& key, const QString& value);

    static Expected<void, StoreError> addToOutbox(SqliteDatabase& db, qint64 sequence, const QByteArray& body);
    static Expected<std::vector<std::pair<qint64, QByteArray>>, StoreError> outbox(SqliteDatabase& db);
    static Expected<void, StoreError> removeFromOutbox(SqliteDatabase& db, qint64 sequence);
    static Expected<bool, StoreError> hasOutbox(SqliteDatabase& db);

    // The change journal as the mirror reads it.
    static Expected<std::vector<JournalRow>, StoreError> journalChunk(SqliteDatabase& db, int limit);
    static Expected<qint64, StoreError> journalHead(SqliteDatabase& db);
    // The latest save time (ms) of each row with a change not yet exported, by "type/rowID".
    static Expected<QHash<QString, qint64>, StoreError> unexportedSaves(SqliteDatabase& db);
    // Those of `rowIDs` of the type with a change not yet exported.
    static Expected<QSet<qint64>, StoreError> rowsWithUnexportedSaves(SqliteDatabase& db, const QString& recordType,
                                                                      const std::vector<qint64>& rowIDs);
    static QString rowKey(const QString& recordType, qint64 rowID);

    static inline const QString exportSequenceKey = QStringLiteral("exportSequence");
    static inline const QString clockKey = QStringLiteral("clock");
    // What the clock learnt of the other computers' clocks (HybridClock::learntText).
    static inline const QString clockLearntKey = QStringLiteral("clockLearnt");
    // The last of this computer's own batches the import reads back (written from an earlier
    // store file of this computer's); absent when there is none.
    static inline const QString ownBatchesThroughKey = QStringLiteral("ownBatchesThrough");
};

} // namespace tirn

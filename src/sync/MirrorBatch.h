#pragma once

#include "base/Expected.h"
#include "base/SqlValue.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <vector>

namespace tirn {

class PersistentModel;
class RecordType;

// One immutable file of the store's mirror: the changes one device exported at once, each
// under the record's mirror name (never its `id`, which two devices may both have given).
// Values travel by column name, so a program with fewer or more columns reads what it knows.
struct MirrorBatch {
    struct Change {
        QString recordType;
        QString name;  // the mirror name (a UUID)
        QString clock; // the hybrid-clock stamp of the change
        bool deleted = false;
        std::vector<std::pair<QString, SqlValue>> values; // column name, value (upserts only)
        QStringList unusableColumns;                      // values no column type could take
    };

    static constexpr int format = 1;
    // A batch file larger than this is not read; exports stay well below it.
    static constexpr qint64 maxFileBytes = 64LL * 1024 * 1024;

    QString device;
    qint64 sequence = 0;
    // How far its writer's clock moved that computer's time for the stamps of this batch, and
    // how far ahead of that time each other computer's own stamps reached it (sync/HybridClock).
    // Optional: a batch without them says nothing of the clocks.
    qint64 clockOffsetMs = 0;
    QHash<QString, qint64> clockAhead;
    std::vector<Change> changes;

    QByteArray toJson() const;
    // Fails on anything but a well-formed batch of this format (the change list itself is
    // checked item by item when applied).
    static Expected<MirrorBatch, QString> fromJson(const QByteArray& bytes);

    // The steps of `fromJson`, for a reader that takes a batch change by change: the failure
    // of a text that is no JSON object; the header of a batch's root object (without its
    // changes), or why it is none; the column names of each type; one change.
    using Columns = QHash<QString, QStringList>;
    static QString unreadable(const QString& parserMessage);
    static Expected<MirrorBatch, QString> headerFrom(const QJsonObject& root);
    static Columns columnsFrom(const QJsonObject& root);
    static Change changeFrom(const QJsonValue& item, const Columns& columns);

    // The values of a record's declared columns, as they travel.
    static std::vector<std::pair<QString, SqlValue>> travelling(const RecordType& type,
                                                                const std::vector<SqlValue>& row);
    // The value of `column` in the form its declaration stores, or an error text.
    static Expected<SqlValue, QString> stored(const RecordType& type, int column, const SqlValue& travelled);
    // Writes the values of an upsert into `object` (of `type`), those of columns it knows.
    static void applyTo(const RecordType& type, PersistentModel& object, const Change& change);

    // A file name of the mirror ("<sequence>.json"), or 0 when the name is not one.
    static qint64 sequenceOfFileName(const QString& fileName);
    static QString fileName(qint64 sequence);
};

} // namespace tirn

#pragma once

// The largest whole-data file of tombstones the readers take within a size, written by another
// computer as densely as JSON allows (no layout at all): what a merge must be able to write back.
#include "backup/BackupPayload.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace tirn::test {

// The file with as many tombstones of notes no computer holds as fit in `atMost` bytes, dated
// two days ago; `count`, when given, says how many. With `noteTitle`, the file also holds a note
// of that title: a file of tombstones alone holds no item, and a computer that holds some keeps
// its own data rather than take it.
inline QByteArray denseTombstoneFile(qint64 atMost, qint64* count = nullptr, const QString& noteTitle = QString())
{
    const QDateTime deleted = Clock::now().addDays(-2);
    const auto file = [&deleted, &noteTitle](qint64 tombstones) {
        BackupPayload payload;
        payload.app = QStringLiteral("Tirn");
        payload.exportedAt = deleted;
        if (!noteTitle.isEmpty()) {
            NoteDTO note;
            note.id = QUuid::fromString(QStringLiteral("{6c1e9a52-3f0b-4d7e-9a41-2b8c5d0e7f13}"));
            note.title = noteTitle;
            note.content = noteTitle;
            note.createdAt = deleted;
            note.updatedAt = deleted;
            payload.notes.push_back(note);
        }
        payload.tombstones = std::vector<TombstoneDTO>{};
        payload.tombstones->reserve(size_t(tombstones));
        for (qint64 i = 0; i < tombstones; ++i)
            payload.tombstones->push_back({QUuid::createUuid(), QStringLiteral("note"), deleted.addSecs(-i)});
        QJsonObject envelope;
        envelope.insert(QStringLiteral("data"), QJsonDocument::fromJson(*DataBackup::encode(payload)).object());
        envelope.insert(QStringLiteral("deviceID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
        envelope.insert(QStringLiteral("schema"), 1);
        envelope.insert(QStringLiteral("updatedAt"), deleted.toUTC().toString(Qt::ISODateWithMs));
        envelope.insert(QStringLiteral("version"), 4);
        return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    };
    // Every tombstone after the first takes the same room: the identifiers and dates have one
    // length, and a comma goes before each.
    const qint64 one = file(1).size();
    const qint64 each = file(2).size() - one;
    qint64 tombstones = std::max<qint64>(1, 1 + (atMost - one) / each);
    QByteArray bytes = file(tombstones);
    while (tombstones > 0 && bytes.size() > atMost)
        bytes = file(--tombstones);
    if (count)
        *count = tombstones;
    return bytes;
}

} // namespace tirn::test

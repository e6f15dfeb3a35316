#pragma once

#include "model/PersistentModel.h"
#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace tirn {

// The trace that a note, mode, prompt preset or dictionary entry was deleted, so that
// imports and other devices do not bring it back. Synced. Written through
// DataBackup::recordDeletion.
class DeletionTombstone : public PersistentModel {
public:
    // Every field at its default (the store's initialiser for loaded rows).
    DeletionTombstone();
    DeletionTombstone(const QUuid& recordID, const QString& typeRaw, const QDateTime& deletedAt);

    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    QUuid id;
    QUuid recordID;
    QString typeRaw;   // "note", "mode", "prompt" or "dictionary"
    QDateTime deletedAt;
    QUuid dedupSalt;
};

} // namespace tirn

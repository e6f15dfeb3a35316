#pragma once

#include "model/PersistentModel.h"
#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace tirn {

// One billed cloud call: which service and model, how much was consumed and what it cost
// (USD, list prices at the time). Synced; only ever created and read.
class APIUsageRecord : public PersistentModel {
public:
    // Every field at its default (the store's initialiser for loaded rows).
    APIUsageRecord();

    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    // The two values of `kindRaw`.
    static QString transcriptionKind() { return QStringLiteral("transcription"); }
    static QString aiKind() { return QStringLiteral("ai"); }

    QUuid id;
    QDateTime date;
    QString providerRaw; // TranscriptionProvider or AIProvider raw value
    QString model;
    QString kindRaw;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double audioSeconds = 0;
    double costUSD = 0;
    QUuid dedupSalt;
};

} // namespace tirn

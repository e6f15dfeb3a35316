#pragma once

#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace tirn {

// One text transformation made on another device of the family: kept, exported and
// merged here, never recorded here.
class TransformationStat : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    TransformationStat(); // the store's defaults
    TransformationStat(qint64 fixCount, qint64 wordCount, const QString& source, const QDateTime& createdAt);

    QUuid id;
    qint64 fixCount = 0;
    qint64 wordCount = 0;
    QString source;
    QDateTime createdAt;
    QUuid dedupSalt;
};

} // namespace tirn

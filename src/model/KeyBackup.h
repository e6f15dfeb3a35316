#pragma once

#include "model/RecordType.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

namespace tirn {

// The API keys sealed under the backup password (local configuration only). The row with
// the latest `updatedAt` is the current backup. Never holds a key or the password in clear.
class KeyBackup : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    KeyBackup(); // the store's defaults
    KeyBackup(const QByteArray& salt, const QByteArray& verifier, const QByteArray& encryptedPayload);

    QUuid id;
    QDateTime createdAt;
    QDateTime updatedAt;
    QByteArray salt;
    QByteArray verifier;
    QByteArray encryptedPayload; // 12-byte nonce, ciphertext, 16-byte tag
};

} // namespace tirn

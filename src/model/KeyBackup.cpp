/*
 * Declares the stored columns of a key backup and fills new rows with a fresh id, the current
 * dates and byte arrays that arrive already prepared.
 */
#include "model/KeyBackup.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"

namespace tirn {

const RecordType& KeyBackup::recordType()
{
    static const RecordType type =
        RecordType::define<KeyBackup>("KeyBackup",
                                      {
                                          column("id", &KeyBackup::id, ColumnOption::indexed),
                                          column("createdAt", &KeyBackup::createdAt),
                                          column("updatedAt", &KeyBackup::updatedAt),
                                          column("salt", &KeyBackup::salt),
                                          column("verifier", &KeyBackup::verifier),
                                          column("encryptedPayload", &KeyBackup::encryptedPayload),
                                      });
    return type;
}

// The clock is read twice, so the two dates of a new row can differ slightly.
KeyBackup::KeyBackup() : id(RandomUuid::make()), createdAt(Clock::now()), updatedAt(Clock::now())
{
}

// Delegating first sets the id and dates; the bytes are then stored as given, with no sealing or
// length check here.
KeyBackup::KeyBackup(const QByteArray& s, const QByteArray& v, const QByteArray& payload) : KeyBackup()
{
    salt = s;
    verifier = v;
    encryptedPayload = payload;
}

} // namespace tirn

#include "backup/SecretsBackupError.h"

#include "base/Localization.h"

namespace tirn {

QString SecretsBackupError::localizedDescription() const
{
    QString text;
    switch (code) {
    case Code::notReady: text = L("Backup service is not ready"); break;
    case Code::noBackup: text = L("No backup found in iCloud"); break;
    case Code::incorrectPassword: text = L("Incorrect backup password"); break;
    case Code::encryptionFailed: text = L("Could not encrypt backup"); break;
    case Code::decryptionFailed: text = L("Could not decrypt backup"); break;
    case Code::keychainFailed: text = L("The keychain could not be used"); break;
    case Code::storeFailed: text = L("The backup could not be saved"); break;
    case Code::invalidDocument: text = L("The backup file is not valid"); break;
    case Code::authenticationFailed: text = L("The backup file could not be authenticated"); break;
    }
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

} // namespace tirn

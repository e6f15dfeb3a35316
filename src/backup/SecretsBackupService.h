#pragma once

#include "backup/SecretsBackupError.h"
#include "base/Expected.h"
#include "base/KeychainKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class KeyBackup;
class KeychainManager;
class ModelContext;

// The provider API keys sealed under a password the user chooses: a `KeyBackup` row in the
// local-only store, and the portable key file ("tirn-keys.json") in the sync folder, which
// every backup writes at once and the document sync keeps up to date. The password is
// remembered in the keychain so that later backups need not ask for it.
//
// Main thread. Keychain conversations, the cryptography and the key file run on a worker
// thread; the store is read and written on the main thread, with the context given to
// `configure`.
// An unreadable keychain fails a backup: it never seals an empty set over a good backup.
class SecretsBackupService : public QObject {
    Q_OBJECT
public:
    // The portable form: three Base64 members, written compact in this order.
    struct KeysBlob {
        QByteArray salt;
        QByteArray verifier;
        QByteArray ciphertext;
        QByteArray encode() const;
        static Expected<KeysBlob, SecretsBackupError> decode(const QByteArray& json);
    };
    using Keys = QMap<QString, QString>; // account name to key text

    static const std::array<KeychainKey, 8>& trackedKeys();

    // `keychain` must outlive the service.
    explicit SecretsBackupService(KeychainManager& keychain, QObject* parent = nullptr);

    // Keeps the context (it must outlive the service) and loads the current backup.
    void configure(ModelContext* context);
    // The newest row by `updatedAt`, or none. Reads the store.
    void refreshCurrentBackup();
    std::shared_ptr<KeyBackup> currentBackup() const { return m_currentBackup; }
    std::optional<QDateTime> lastBackupDate() const;

    // Seals the keys the keychain holds now (a new salt and nonce each time), writes them as
    // the key file of the sync folder, then into the backup row, saves, and remembers the
    // password. A keychain that cannot be read, a folder that cannot take the file, or a
    // save that fails, leaves the row and the context as they were.
    QCoro::Task<Expected<void, SecretsBackupError>> backUp(QString password);
    QCoro::Task<Expected<void, SecretsBackupError>> backUpWithStoredPassword();
    // Where the keys a restore wrote came from: the sync folder's key file, which another
    // computer may have written under its own password, or this computer's own row.
    enum class BackupSource { syncFolder, thisComputer };
    // Writes every key of the backup the password opens into the keychain (a failed write
    // stops there; the keys written before it stay), then remembers the password, and says
    // which backup it was. Each backup that exists is tried, this computer's own first: a
    // password that opens neither is refused and changes nothing (a key file that is no backup
    // leaves a wrong password told as wrong).
    QCoro::Task<Expected<BackupSource, SecretsBackupError>> restoreFromCurrentBackup(QString password);
    // Checks the current password, then backs up afresh under the new one.
    QCoro::Task<Expected<void, SecretsBackupError>> changePassword(QString currentPassword, QString newPassword);
    // Removes the row and forgets the password; nothing to do without one.
    QCoro::Task<Expected<void, SecretsBackupError>> deleteBackup();

    QCoro::Task<bool> hasAnySecret();
    QCoro::Task<std::optional<QString>> storedBackupPassword();

    // The portable form; writes nothing.
    QCoro::Task<Expected<QByteArray, SecretsBackupError>> encryptKeys(QString password);
    QCoro::Task<Expected<Keys, SecretsBackupError>> decryptKeys(QByteArray blob, QString password);
    QCoro::Task<Expected<void, SecretsBackupError>> restoreKeys(QByteArray blob, QString password);

Q_SIGNALS:
    void currentBackupChanged();

private:
    void setCurrentBackup(std::shared_ptr<KeyBackup> backup);

    KeychainManager& m_keychain;
    ModelContext* m_context = nullptr;
    std::shared_ptr<KeyBackup> m_currentBackup;
};

} // namespace tirn

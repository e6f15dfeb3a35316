#pragma once

#include <QString>

namespace tirn {

// Why the key backup could not be made, read or restored, in the interface's words. The texts
// never hold a key, the password or a part of the plaintext.
struct SecretsBackupError {
    enum class Code {
        notReady,
        noBackup,
        incorrectPassword,
        encryptionFailed,
        decryptionFailed,
        keychainFailed,       // the Secret Service could not be read or written
        storeFailed,          // the backup row could not be saved
        invalidDocument,      // a key file or a plaintext that does not decode
        authenticationFailed, // a key file whose ciphertext does not open
        folderUnavailable,    // no sync folder chosen, or the chosen one is not there
        fileFailed,           // the key file could not be written or read in the sync folder
    };

    Code code = Code::notReady;
    QString detail; // the underlying error, for the cases that carry one

    static SecretsBackupError of(Code code, const QString& detail = QString()) { return {code, detail}; }

    QString localizedDescription() const;
    bool operator==(const SecretsBackupError& other) const { return code == other.code; }
};

} // namespace tirn

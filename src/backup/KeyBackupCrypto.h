#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tirn {

// The cryptography of the key backup, shared with the phones that read the same key file:
// HKDF-SHA256 over the password's UTF-8 bytes with the backup's 32-byte salt gives a 32-byte
// verifier and, under another label, an AES-256-GCM key; a sealed box is the 12-byte nonce,
// the ciphertext and the 16-byte tag. The password is not stretched. Safe from any thread.
class KeyBackupCrypto {
public:
    // The HKDF info labels (27 and 29 ASCII characters). Every reader and writer of backups
    // must use exactly these: changing one makes every existing backup unreadable.
    static constexpr const char* verifierLabel = "tirn.key-backup.verifier.v1";
    static constexpr const char* keyLabel = "tirn.key-backup.encryption.v1";
    static constexpr int saltByteCount = 32;
    static constexpr int keyByteCount = 32;
    static constexpr int nonceByteCount = 12;
    static constexpr int tagByteCount = 16;

    // From the system's secure generator; nothing when it fails.
    static std::optional<QByteArray> randomBytes(int count);
    static std::optional<QByteArray> deriveVerifier(const QString& password, const QByteArray& salt);
    static std::optional<QByteArray> deriveKey(const QString& password, const QByteArray& salt);
    // Compares in constant time; a length difference is a mismatch.
    static bool verifierMatches(const QString& password, const QByteArray& salt, const QByteArray& stored);

    // Nonce, ciphertext and tag; nothing when the library fails.
    static std::optional<QByteArray> seal(const QByteArray& key, const QByteArray& plaintext);
    // Nothing for a box too short to hold nonce and tag, or whose tag does not verify.
    static std::optional<QByteArray> open(const QByteArray& key, const QByteArray& box);
};

} // namespace tirn

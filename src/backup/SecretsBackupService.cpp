/*
 * Seals the tracked API keys of the keychain under a password and restores them from such a
 * backup. The sealed bytes live in a row of the store and, when a sync folder is chosen, in a key
 * file there. Keychain and cryptography work runs on the worker pool with captured copies, while
 * the row, the context and the current backup are handled outside those jobs. The jobs hold a
 * plain pointer to the keychain manager, which must therefore outlive them. configure has to give
 * a context before backUp can work; encryptKeys, decryptKeys and restoreKeys need none.
 */
#include "backup/SecretsBackupService.h"

#include "backup/BackupValueForms.h"
#include "backup/KeyBackupCrypto.h"
#include "base/Clock.h"
#include "base/StrictUtf8.h"
#include "base/WorkerPool.h"
#include "core/KeychainManager.h"
#include "model/KeyBackup.h"
#include "model/store/ModelContext.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent>

#include <vector>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

using Code = SecretsBackupError::Code;

// The raw bytes of one sealing. The three belong together: verifier and box were both made with
// this salt, and neither can be checked or opened with another.
struct Sealed {
    QByteArray salt;
    QByteArray verifier;
    QByteArray box;
};

// Blocking work (the keyring, the cryptography) on the thread pool; resumes on the caller's thread.
template <typename F>
auto onWorker(F work) -> QCoro::Task<decltype(work())>
{
    // The callable must return a value, because the result is held in a variable before it is
    // handed on. That is why the step in backUp that remembers the password returns true.
    QFuture<decltype(work())> future = QtConcurrent::run(&workerPool(), std::move(work));
    auto result = co_await future;
    co_return result;
}

// Any kind other than saveFailed is worded as a read. A failed save with status 5 gives the detail
// "écriture, code 5".
SecretsBackupError keychainError(const KeychainError& error)
{
    const QString action =
        error.kind == KeychainError::Kind::saveFailed ? QStringLiteral("écriture") : QStringLiteral("lecture");
    return SecretsBackupError::of(Code::keychainFailed,
                                  action + QStringLiteral(", code ") + QString::number(error.status));
}

SecretsBackupError keyFileError(const SyncFolderDocuments::FileError& error)
{
    if (error.unavailable)
        return SecretsBackupError::of(Code::folderUnavailable);
    return SecretsBackupError::of(Code::fileFailed, error.description);
}

// The plaintext: one member per tracked key holding a non-empty UTF-8 text. A keychain that
// cannot tell what it holds fails the whole collection: an empty set sealed over a good
// backup would lose every key it held.
Expected<QByteArray, SecretsBackupError> collectPlaintext(const KeychainManager& keychain)
{
    QJsonObject keys;
    for (const KeychainKey key : SecretsBackupService::trackedKeys()) {
        const auto read = keychain.read(key);
        if (!read)
            return unexpected(keychainError(read.error()));
        if (!read->has_value())
            continue;
        // Bytes that are not UTF-8 are skipped like an absent or empty key, since a JSON string
        // could not carry them unchanged. With two usable keys out of eight the object has two
        // members; with none it is "{}", which is still sealed.
        const auto text = strict_utf8::decode(**read);
        if (!text || text->isEmpty())
            continue;
        keys.insert(keychain_key::rawValue(key), *text);
    }
    return QJsonDocument(keys).toJson(QJsonDocument::Compact);
}

Expected<Sealed, SecretsBackupError> seal(const QString& password, QByteArray plaintext)
{
    // Each step runs only if the one before it gave bytes, so a failure anywhere falls through as
    // an empty optional. Testing verifier and box at the end is enough, since neither can exist
    // without the salt.
    const auto salt = KeyBackupCrypto::randomBytes(KeyBackupCrypto::saltByteCount);
    const auto verifier = salt ? KeyBackupCrypto::deriveVerifier(password, *salt) : std::nullopt;
    const auto key = salt ? KeyBackupCrypto::deriveKey(password, *salt) : std::nullopt;
    const auto box = key ? KeyBackupCrypto::seal(*key, plaintext) : std::nullopt;
    // Wiped before the outcome is tested, so a failed encryption does not leave the keys in this
    // buffer either.
    plaintext.fill('\0');
    if (!verifier || !box)
        return unexpected(SecretsBackupError::of(Code::encryptionFailed));
    return Sealed{*salt, *verifier, *box};
}

Expected<Sealed, SecretsBackupError> collectAndSeal(const KeychainManager& keychain, const QString& password)
{
    auto plaintext = collectPlaintext(keychain);
    if (!plaintext)
        return unexpected(plaintext.error());
    // Moved, not copied: QByteArray shares its data, and with a second holder the fill in seal
    // would detach and wipe only its own new copy.
    return seal(password, std::move(*plaintext));
}

// Checks the password first: a wrong one is told apart from damaged data, and nothing is
// decrypted with it.
Expected<SecretsBackupService::Keys, SecretsBackupError> openSealed(const QString& password, const Sealed& sealed,
                                                                    Code whenUnopened)
{
    if (!KeyBackupCrypto::verifierMatches(password, sealed.salt, sealed.verifier))
        return unexpected(SecretsBackupError::of(Code::incorrectPassword));
    const auto key = KeyBackupCrypto::deriveKey(password, sealed.salt);
    auto plaintext = key ? KeyBackupCrypto::open(*key, sealed.box) : std::nullopt;
    // The password has already matched here, so the box itself is at fault. The caller chooses the
    // code: decryptionFailed for this computer's row, authenticationFailed for a key file or a
    // blob.
    if (!plaintext)
        return unexpected(SecretsBackupError::of(whenUnopened));
    const QJsonDocument doc = QJsonDocument::fromJson(*plaintext);
    // The parsed document has its own data, so the buffer can be cleared before the members are
    // read.
    plaintext->fill('\0');
    if (!doc.isObject())
        return unexpected(SecretsBackupError::of(Code::invalidDocument));
    SecretsBackupService::Keys keys;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One member that is not a string refuses the whole document, so nothing of it reaches the
        // keychain. Names are not checked here; writeKeys passes over those it does not know.
        if (!it.value().isString())
            return unexpected(SecretsBackupError::of(Code::invalidDocument));
        keys.insert(it.key(), it.value().toString());
    }
    return keys;
}

void rememberPassword(const KeychainManager& keychain, const QString& password)
{
    // Only spares asking again later: a failure here does not undo what was done.
    (void)keychain.save(password, KeychainKey::backupPassword);
}

Expected<void, SecretsBackupError> writeKeys(const KeychainManager& keychain, const SecretsBackupService::Keys& keys,
                                             const QString& password)
{
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const auto key = keychain_key::fromRawValue(it.key());
        // A name unknown to this program is skipped, so that the backup's other keys can still be
        // restored. Keychain entries the backup does not mention stay as they are.
        if (!key)
            continue;
        // Stops at the first failed save: keys written before it stay written, and the password is
        // not remembered.
        if (auto saved = keychain.saveData(it.value().toUtf8(), *key); !saved)
            return unexpected(keychainError(saved.error()));
    }
    rememberPassword(keychain, password);
    return {};
}

// Unlike collectPlaintext, this gives the same empty answer for a keychain that cannot be read as
// for an entry that is absent, empty or not UTF-8. Use it only where that difference does not
// matter.
std::optional<QString> nonEmptyText(const KeychainManager& keychain, KeychainKey key)
{
    const auto read = keychain.read(key);
    if (!read || !read->has_value())
        return std::nullopt;
    auto text = strict_utf8::decode(**read);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// One backup a restore may open.
struct Candidate {
    SecretsBackupService::BackupSource source;
    Sealed sealed;
    Code whenUnopened;
    // When this is set, `sealed` is empty and must not be opened: the password would look wrong
    // when it was never tested.
    std::optional<SecretsBackupError> unreadable; // a key file that is no backup
};

// The keys of the first backup the password opens, written; otherwise why none opened: the
// first failure of a backup the password was right for (a damaged one), else the password when
// a backup refused it, else what was wrong with a key file that is no backup (which says nothing
// of the password).
Expected<SecretsBackupService::BackupSource, SecretsBackupError> restoreFirstOpened(
    const KeychainManager& keychain, const QString& password, const std::vector<Candidate>& candidates)
{
    std::optional<SecretsBackupError> damaged;
    std::optional<SecretsBackupError> refused;
    std::optional<SecretsBackupError> unreadable;
    for (const Candidate& c : candidates) {
        if (c.unreadable) {
            // value_or keeps an error already held, so each of the three slots remembers its first
            // failure, in the order of the candidates.
            unreadable = unreadable.value_or(*c.unreadable);
            continue;
        }
        auto keys = openSealed(password, c.sealed, c.whenUnopened);
        if (!keys) {
            // Anything but a refused password means the verifier matched, so it counts as damage.
            // If the row refuses the password and the key file accepts it but does not open, the
            // user hears of the damaged file, not of a wrong password.
            std::optional<SecretsBackupError>& slot = keys.error().code == Code::incorrectPassword ? refused : damaged;
            slot = slot.value_or(keys.error());
            continue;
        }
        // A failed write ends the search instead of trying the next backup: the password was right
        // and the keychain is what failed, and another candidate would be written to that same
        // keychain.
        if (auto written = writeKeys(keychain, *keys, password); !written)
            return unexpected(written.error());
        return c.source;
    }
    // Each candidate that did not return has filled one slot, so the last fallback applies only to
    // an empty list, which restoreFromCurrentBackup turns away beforehand.
    return unexpected(
        damaged.value_or(refused.value_or(unreadable.value_or(SecretsBackupError::of(Code::incorrectPassword)))));
}

} // namespace

// This list decides what a backup collects and what hasAnySecret looks for. The backup password
// has its own keychain entry and is not listed, so it is never sealed inside the backup it opens.
const std::array<KeychainKey, 8>& SecretsBackupService::trackedKeys()
{
    static const std::array<KeychainKey, 8> keys{KeychainKey::groqAPIKey,       KeychainKey::openAIAPIKey,
                                                 KeychainKey::anthropicAPIKey,  KeychainKey::geminiAPIKey,
                                                 KeychainKey::elevenLabsAPIKey, KeychainKey::deepgramAPIKey,
                                                 KeychainKey::assemblyAIAPIKey, KeychainKey::speechmaticsAPIKey};
    return keys;
}

QByteArray SecretsBackupService::KeysBlob::encode() const
{
    // The JSON can be put together by hand because base64 uses only letters, digits, "+", "/" and
    // "=", none of which needs escaping in a string.
    return QByteArrayLiteral("{\"salt\":\"") + salt.toBase64() + QByteArrayLiteral("\",\"verifier\":\"")
        + verifier.toBase64() + QByteArrayLiteral("\",\"ciphertext\":\"") + ciphertext.toBase64()
        + QByteArrayLiteral("\"}");
}

Expected<SecretsBackupService::KeysBlob, SecretsBackupError> SecretsBackupService::KeysBlob::decode(
    const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return unexpected(SecretsBackupError::of(Code::invalidDocument));
    const QJsonObject o = doc.object();
    KeysBlob blob;
    // Each member name is paired with the field it fills. A member that is missing, is not a
    // string or does not parse as base64 fails the decoding, with its name as the detail. Lengths
    // are left to the cryptography, which checks them when the blob is opened.
    for (const auto& [name, target] :
         {std::pair{"salt", &blob.salt}, {"verifier", &blob.verifier}, {"ciphertext", &blob.ciphertext}}) {
        const QJsonValue v = o.value(QLatin1String(name));
        const auto bytes = v.isString() ? BackupValueForms::parseBase64(v.toString()) : std::nullopt;
        if (!bytes)
            return unexpected(SecretsBackupError::of(Code::invalidDocument, QString::fromLatin1(name)));
        *target = *bytes;
    }
    return blob;
}

SecretsBackupService::SecretsBackupService(KeychainManager& keychain, QObject* parent)
    : QObject(parent), m_keychain(keychain)
{
}

void SecretsBackupService::configure(ModelContext* context)
{
    m_context = context;
    refreshCurrentBackup();
}

void SecretsBackupService::refreshCurrentBackup()
{
    if (!m_context)
        return;
    // Sorted newest first and limited to one row. A failed fetch and an empty table both leave no
    // current backup.
    FetchDescriptor<KeyBackup> newest;
    newest.sortBy = {SortDescriptor<KeyBackup>::by(&KeyBackup::updatedAt, SortOrder::reverse)};
    newest.fetchLimit = 1;
    const auto rows = m_context->fetch(newest);
    setCurrentBackup(rows && !rows->empty() ? rows->front() : nullptr);
}

void SecretsBackupService::setCurrentBackup(std::shared_ptr<KeyBackup> backup)
{
    // Compared before the move empties `backup`, and by pointer: the same row object with new
    // field values sends no signal. The member is set before the signal goes out, so listeners
    // already read the new backup.
    const bool changed = backup != m_currentBackup;
    m_currentBackup = std::move(backup);
    if (changed)
        Q_EMIT currentBackupChanged();
}

std::optional<QDateTime> SecretsBackupService::lastBackupDate() const
{
    return m_currentBackup ? std::optional<QDateTime>(m_currentBackup->updatedAt) : std::nullopt;
}

QCoro::Task<Expected<void, SecretsBackupError>> SecretsBackupService::backUp(QString password)
{
    if (!m_context)
        co_return unexpected(SecretsBackupError::of(Code::notReady));
    // The service can be destroyed while this coroutine is suspended. The pointer then turns null,
    // and it must be tested after each wait before a member is used. The worker gets the
    // keychain's address, so it never goes through `this`.
    QPointer<SecretsBackupService> self(this);
    KeychainManager* keychain = &m_keychain;
    auto sealing = [keychain, password] { return collectAndSeal(*keychain, password); };
    const Expected<Sealed, SecretsBackupError> sealed = co_await onWorker(std::move(sealing));
    // The context is tested again as well, because configure may have set it to null during the
    // wait.
    if (!self || !m_context)
        co_return unexpected(SecretsBackupError::of(Code::notReady));
    if (!sealed)
        co_return unexpected(sealed.error());
    // The key file first: the section says the keys are in the sync folder as soon as the
    // row exists, so a folder that cannot take them leaves the row as it was. Without a
    // chosen folder the row alone keeps them on this computer.
    if (SyncFolder::standard().root()) {
        // File and row get the same salt, verifier and box, so the same password opens either one.
        const QByteArray keyFile = KeysBlob{sealed->salt, sealed->verifier, sealed->box}.encode();
        QCoro::Task<Expected<void, SyncFolderDocuments::FileError>> writing =
            SyncFolderDocuments::writeFile(SyncFolderDocuments::keysFileName, keyFile);
        const Expected<void, SyncFolderDocuments::FileError> written = co_await std::move(writing);
        if (!self || !m_context)
            co_return unexpected(SecretsBackupError::of(Code::notReady));
        if (!written)
            co_return unexpected(keyFileError(written.error()));
    }

    // Read only now, after the waits, so that a backup deleted or replaced in the meantime is not
    // brought back from an old pointer.
    std::shared_ptr<KeyBackup> row = m_currentBackup;
    if (row) {
        // An existing row is rewritten in place, so repeated backups do not pile up rows. Its date
        // must move too, since refreshCurrentBackup picks the row by it.
        row->salt = sealed->salt;
        row->verifier = sealed->verifier;
        row->encryptedPayload = sealed->box;
        row->updatedAt = Clock::now();
    } else {
        row = std::make_shared<KeyBackup>(sealed->salt, sealed->verifier, sealed->box);
        m_context->insert(row);
    }
    // The user is told the backup is kept: a save held by a long pass is waited for.
    QCoro::Task<Expected<void, StoreError>> saving = m_context->saveWritten();
    const Expected<void, StoreError> saved = co_await std::move(saving);
    if (!self || !m_context)
        co_return unexpected(SecretsBackupError::of(Code::notReady));
    if (!saved) {
        // Left pending, the change would go out with the next unrelated save, after the
        // user was told the backup failed.
        m_context->rollback();
        co_return unexpected(SecretsBackupError::of(Code::storeFailed, saved.error().localizedDescription()));
    }
    auto remembering = [keychain, password] {
        rememberPassword(*keychain, password);
        return true;
    };
    (void)co_await onWorker(std::move(remembering));
    // After a first backup the new row becomes the current one only here. The service may have
    // gone during the last wait, yet the backup is saved by then and the answer is still success.
    if (self)
        refreshCurrentBackup();
    co_return Expected<void, SecretsBackupError>();
}

QCoro::Task<Expected<void, SecretsBackupError>> SecretsBackupService::backUpWithStoredPassword()
{
    const std::optional<QString> password = co_await storedBackupPassword();
    // A stored password that is absent, empty or unreadable gives the same answer as a wrong one.
    if (!password)
        co_return unexpected(SecretsBackupError::of(Code::incorrectPassword));
    auto result = co_await backUp(*password);
    co_return result;
}

QCoro::Task<Expected<SecretsBackupService::BackupSource, SecretsBackupError>>
SecretsBackupService::restoreFromCurrentBackup(QString password)
{
    QPointer<SecretsBackupService> self(this);
    QCoro::Task<Expected<std::optional<QByteArray>, SyncFolderDocuments::FileError>> reading =
        SyncFolderDocuments::readFile(SyncFolderDocuments::keysFileName, true);
    const Expected<std::optional<QByteArray>, SyncFolderDocuments::FileError> read = co_await std::move(reading);
    if (!self)
        co_return unexpected(SecretsBackupError::of(Code::notReady));
    // This computer's own backup first: every computer rewrites the folder's file with its own
    // keys, most often under the same password, so the file holds this computer's keys only when
    // this computer wrote it last. The file serves where this computer has no backup, or where
    // the password is another computer's.
    std::vector<Candidate> candidates;
    if (m_currentBackup)
        candidates.push_back(
            {BackupSource::thisComputer,
             Sealed{m_currentBackup->salt, m_currentBackup->verifier, m_currentBackup->encryptedPayload},
             Code::decryptionFailed, std::nullopt});
    // A file that is absent or could not be read only means one candidate fewer; the read error
    // matters later, if there is no row either.
    if (read && read->has_value()) {
        // A file that does not decode still becomes a candidate, carrying its error. The row can
        // then be tried as usual, and without a row the user learns that the file is invalid
        // rather than that no backup exists.
        const auto blob = KeysBlob::decode(**read);
        if (blob)
            candidates.push_back({BackupSource::syncFolder, Sealed{blob->salt, blob->verifier, blob->ciphertext},
                                  Code::authenticationFailed, std::nullopt});
        else
            candidates.push_back({BackupSource::syncFolder, {}, Code::authenticationFailed, blob.error()});
    }
    if (candidates.empty()) {
        // A folder that is unavailable counts as having no backup; any other read failure is
        // reported as such.
        if (!read && !read.error().unavailable)
            co_return unexpected(keyFileError(read.error()));
        co_return unexpected(SecretsBackupError::of(Code::noBackup));
    }
    KeychainManager* keychain = &m_keychain;
    // The candidates are captured by value, so the worker reads its own list and not the row,
    // which may change meanwhile.
    auto restoring = [keychain, password, candidates] { return restoreFirstOpened(*keychain, password, candidates); };
    auto result = co_await onWorker(std::move(restoring));
    co_return result;
}

QCoro::Task<Expected<void, SecretsBackupError>> SecretsBackupService::changePassword(QString currentPassword,
                                                                                     QString newPassword)
{
    if (!m_currentBackup)
        co_return unexpected(SecretsBackupError::of(Code::noBackup));
    // Taken out of the row before the wait, so that the worker does not touch the row itself.
    const QByteArray salt = m_currentBackup->salt;
    const QByteArray verifier = m_currentBackup->verifier;
    auto checking = [currentPassword, salt, verifier] {
        return KeyBackupCrypto::verifierMatches(currentPassword, salt, verifier);
    };
    const bool matches = co_await onWorker(std::move(checking));
    if (!matches)
        co_return unexpected(SecretsBackupError::of(Code::incorrectPassword));
    // Makes a whole new backup from what the keychain holds now, with a new salt. The old box is
    // not decrypted, and its contents are not carried over.
    auto result = co_await backUp(newPassword);
    co_return result;
}

QCoro::Task<Expected<void, SecretsBackupError>> SecretsBackupService::deleteBackup()
{
    // Having nothing to delete counts as success.
    if (!m_context || !m_currentBackup)
        co_return Expected<void, SecretsBackupError>();
    m_context->remove(m_currentBackup);
    QPointer<SecretsBackupService> self(this);
    QCoro::Task<Expected<void, StoreError>> saving = m_context->saveWritten();
    const Expected<void, StoreError> saved = co_await std::move(saving);
    if (!self || !m_context)
        co_return unexpected(SecretsBackupError::of(Code::notReady));
    if (!saved) {
        // Withdraws the pending removal; otherwise a later save could delete the row after the
        // user was told that this failed. The current backup has not been touched yet.
        m_context->rollback();
        co_return unexpected(SecretsBackupError::of(Code::storeFailed, saved.error().localizedDescription()));
    }
    // Cleared only once the store has confirmed the removal. The key file in the sync folder is
    // not removed here, so a restore can still find it.
    setCurrentBackup(nullptr);
    KeychainManager* keychain = &m_keychain;
    // The result is dropped: the backup is already gone, and a password left behind does not
    // change that.
    auto forgetting = [keychain] { return keychain->deleteKey(KeychainKey::backupPassword); };
    (void)co_await onWorker(std::move(forgetting));
    co_return Expected<void, SecretsBackupError>();
}

QCoro::Task<bool> SecretsBackupService::hasAnySecret()
{
    KeychainManager* keychain = &m_keychain;
    auto probing = [keychain] {
        // Stops at the first usable key. A keychain that cannot be read answers false, just like
        // an empty one.
        for (const KeychainKey key : trackedKeys()) {
            if (nonEmptyText(*keychain, key))
                return true;
        }
        return false;
    };
    const bool any = co_await onWorker(std::move(probing));
    co_return any;
}

QCoro::Task<std::optional<QString>> SecretsBackupService::storedBackupPassword()
{
    KeychainManager* keychain = &m_keychain;
    auto reading = [keychain] { return nonEmptyText(*keychain, KeychainKey::backupPassword); };
    auto password = co_await onWorker(std::move(reading));
    co_return password;
}

// Gives the same JSON form as the key file but writes neither row nor file and does not remember
// the password.
QCoro::Task<Expected<QByteArray, SecretsBackupError>> SecretsBackupService::encryptKeys(QString password)
{
    KeychainManager* keychain = &m_keychain;
    auto sealing = [keychain, password]() -> Expected<QByteArray, SecretsBackupError> {
        const auto sealed = collectAndSeal(*keychain, password);
        if (!sealed)
            return unexpected(sealed.error());
        return KeysBlob{sealed->salt, sealed->verifier, sealed->box}.encode();
    };
    auto blob = co_await onWorker(std::move(sealing));
    co_return blob;
}

QCoro::Task<Expected<SecretsBackupService::Keys, SecretsBackupError>> SecretsBackupService::decryptKeys(
    QByteArray blob, QString password)
{
    auto opening = [blob, password]() -> Expected<Keys, SecretsBackupError> {
        const auto decoded = KeysBlob::decode(blob);
        if (!decoded)
            return unexpected(decoded.error());
        // Only returns the keys; putting them in the keychain is left to restoreKeys.
        return openSealed(password, Sealed{decoded->salt, decoded->verifier, decoded->ciphertext},
                          Code::authenticationFailed);
    };
    auto keys = co_await onWorker(std::move(opening));
    co_return keys;
}

QCoro::Task<Expected<void, SecretsBackupError>> SecretsBackupService::restoreKeys(QByteArray blob, QString password)
{
    const Expected<Keys, SecretsBackupError> keys = co_await decryptKeys(blob, password);
    // Nothing is written unless the whole blob opened, so a wrong password or a damaged blob
    // leaves the keychain as it was.
    if (!keys)
        co_return unexpected(keys.error());
    KeychainManager* keychain = &m_keychain;
    const Keys opened = *keys;
    // writeKeys also stores this password as the backup password once all the keys are saved, so
    // backUpWithStoredPassword will use it from then on.
    auto writing = [keychain, opened, password] { return writeKeys(*keychain, opened, password); };
    auto result = co_await onWorker(std::move(writing));
    co_return result;
}

} // namespace tirn

#pragma once

#include "base/Expected.h"
#include "base/KeychainError.h"
#include "base/KeychainKey.h"
#include "model/AIProvider.h"
#include "model/SharedAIProviderModels.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace tirn {

class KeychainManager;

// Which provider API keys exist, for screens that offer only configured providers without
// reading secrets; the path by which keys are saved; and, after every change, the keyboard's
// list of the language models that the configured keys unlock (in the application group).
// The keys themselves stay in the keychain. Main thread; one vault for the run.
class SecretsVault : public QObject {
    Q_OBJECT
public:
    static constexpr const char* aiModelsKey = "murmelbrook.kb.aiModels";

    // Starts the first keychain load on a worker thread (it fills the keychain's cache, from
    // which requests take their keys), and reloads whenever "Tirn.SecretsKeysRestored" is
    // posted (from any thread). `keychain` must outlive the vault.
    explicit SecretsVault(KeychainManager* keychain = nullptr, QObject* parent = nullptr);

    const QSet<KeychainKey>& savedKeys() const { return m_savedKeys; }

    // Stores the value; the key counts as saved and the keyboard's list is rewritten. A
    // failure changes nothing and is returned.
    Expected<void, KeychainError> save(const QString& value, KeychainKey key);
    // The same for several keys, one after another on a worker thread (keyring, D-Bus), so
    // the main thread never waits on the keyring; one result per entry, in order. A failure
    // does not stop the later entries.
    QCoro::Task<QList<Expected<void, KeychainError>>> saveAll(QList<std::pair<KeychainKey, QString>> entries);
    // Reads the keychain again on a worker thread; `savedKeys` changes on the main thread.
    void reload();

    // The accounts whose item exists, through the keychain's cache (loaded first when needed:
    // it blocks); a keychain that cannot be read gives none.
    static QSet<KeychainKey> loadSavedKeys(const KeychainManager& keychain);
    // Writes the keyboard's model list into the application group (never the standard suite),
    // from the keychain's cache: it never waits on the keyring.
    static void publishAIModels(const KeychainManager& keychain);
    // Absent when the key's cached item is missing, unknown, not UTF-8 or empty.
    static std::optional<SharedAIProviderModels> providerModels(const KeychainManager& keychain, KeychainKey key,
                                                                AIProvider provider);
    // The JSON document of the keyboard's list (compact).
    static QByteArray encodeAIModels(const QList<SharedAIProviderModels>& entries);

Q_SIGNALS:
    void savedKeysChanged();
    // Keys were just stored through the vault (also over keys that were there already).
    void keysSaved(const QSet<tirn::KeychainKey>& keys);

private:
    void loadInBackground();
    void setSavedKeys(const QSet<KeychainKey>& keys);
    void schedulePublish() const;

    KeychainManager& m_keychain;
    QSet<KeychainKey> m_savedKeys;
};

} // namespace tirn

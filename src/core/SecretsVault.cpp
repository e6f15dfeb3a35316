/*
 * Keeps the set of provider keys that exist in the keychain and publishes the language models they
 * unlock for the keyboard. The constructor starts a load on a worker; its key set returns to the
 * main thread through a future watcher, while its publishing step is queued on the application
 * object. A successful save stores the value first, then updates the key set, queues a publish and
 * emits a signal. Publishing reads the keychain's cache only, which is why it is queued after a
 * load or a save.
 */
#include "core/SecretsVault.h"

#include "base/NotificationCenter.h"
#include "base/Observable.h"
#include "base/SettingsSuite.h"
#include "base/WorkerPool.h"
#include "core/APIKey.h"
#include "core/KeychainManager.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent>

#include <array>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// The providers whose keys unlock language models, in the keyboard list's order.
const std::array<std::pair<KeychainKey, AIProvider>, 4>& languageModelKeys()
{
    // The order of the pairs is the order of the published list: publishAIModels walks this array
    // and appends as it goes.
    static const std::array<std::pair<KeychainKey, AIProvider>, 4> pairs{{
        {KeychainKey::anthropicAPIKey, AIProvider::claude},
        {KeychainKey::openAIAPIKey, AIProvider::openai},
        {KeychainKey::geminiAPIKey, AIProvider::gemini},
        {KeychainKey::groqAPIKey, AIProvider::groq},
    }};
    return pairs;
}

} // namespace

SecretsVault::SecretsVault(KeychainManager* keychain, QObject* parent)
    : QObject(parent), m_keychain(keychain ? *keychain : KeychainManager::shared())
{
    loadInBackground();

    // Queued: a post from any thread only starts the reload on the main thread.
    connect(
        &NotificationCenter::instance(), &NotificationCenter::posted, this,
        [this](const QString& name, const QVariantMap&) {
            if (name == NotificationCenter::secretsKeysRestored)
                reload();
        },
        Qt::QueuedConnection);
}

Expected<void, KeychainError> SecretsVault::save(const QString& value, KeychainKey key)
{
    // A refused store returns here, before the key set, the published list or a listener has been
    // touched.
    if (auto saved = m_keychain.save(value, key); !saved)
        return saved;
    QSet<KeychainKey> keys = m_savedKeys;
    keys.insert(key);
    setSavedKeys(keys);
    // The publish is queued, so slots connected directly to keysSaved run before the list is
    // rewritten.
    schedulePublish();
    Q_EMIT keysSaved({key});
    return {};
}

QCoro::Task<QList<Expected<void, KeychainError>>> SecretsVault::saveAll(QList<std::pair<KeychainKey, QString>> entries)
{
    using Results = QList<Expected<void, KeychainError>>;
    // The worker gets the keychain and a copy of the entries but not the vault, so m_savedKeys is
    // touched only after the wait.
    KeychainManager* keychain = &m_keychain;
    auto work = [keychain, entries] {
        Results results;
        for (const auto& [key, value] : entries)
            results.append(keychain->save(value, key));
        return results;
    };
    QFuture<Results> future = QtConcurrent::run(&workerPool(), work);
    // The key set is copied only after this wait. A save or a reload may have changed it
    // meanwhile, and a copy taken earlier would undo that change.
    Results results = co_await future;
    // The vault lives for the run: the keys just stored count as saved from now on.
    QSet<KeychainKey> keys = m_savedKeys;
    QSet<KeychainKey> stored;
    // Results match entries by index. If the second of three entries fails, the first and third
    // join the set and the caller still gets three results.
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results.at(i)) {
            keys.insert(entries.at(i).first);
            stored.insert(entries.at(i).first);
        }
    }
    if (!stored.isEmpty()) {
        setSavedKeys(keys);
        schedulePublish();
        Q_EMIT keysSaved(stored);
    }
    co_return results;
}

void SecretsVault::reload()
{
    // The keychain forgot its cache when the restore was announced: this load reads it again.
    loadInBackground();
}

void SecretsVault::loadInBackground()
{
    // The keychain is read on a worker; the watcher dies with the vault, so a released vault
    // is never updated.
    auto* watcher = new QFutureWatcher<QSet<KeychainKey>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        setSavedKeys(watcher->result());
        watcher->deleteLater();
    });
    KeychainManager* source = &m_keychain;
    watcher->setFuture(QtConcurrent::run(&workerPool(), [source] {
        QSet<KeychainKey> keys = loadSavedKeys(*source);
        // Posted once the load has run, so the publish finds the cache it filled. The receiver is
        // the application object, so the list is written even if the vault is gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [source] { publishAIModels(*source); }, Qt::QueuedConnection);
        return keys;
    }));
}

void SecretsVault::setSavedKeys(const QSet<KeychainKey>& keys)
{
    setIfChanged(this, m_savedKeys, keys, &SecretsVault::savedKeysChanged);
}

void SecretsVault::schedulePublish() const
{
    KeychainManager* source = &m_keychain;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [source] { publishAIModels(*source); }, Qt::QueuedConnection);
}

QSet<KeychainKey> SecretsVault::loadSavedKeys(const KeychainManager& keychain)
{
    // A keychain that cannot be read shows no key here (and only here, for the screens).
    (void)keychain.loadCache();
    return keychain.cachedSavedKeys();
}

std::optional<SharedAIProviderModels> SecretsVault::providerModels(const KeychainManager& keychain, KeychainKey key,
                                                                   AIProvider provider)
{
    // Decoding serves only as a test here: the decoded key is dropped, and the entry carries
    // provider and model names.
    const KeychainManager::CachedItem item = keychain.cachedItem(key);
    if (item.state != KeychainManager::CachedItem::State::present || !api_key::decode(item.bytes))
        return std::nullopt;
    SharedAIProviderModels entry{ai_provider::rawValue(provider), ai_provider::displayName(provider), {}};
    for (const QString& model : ai_provider::models(provider))
        entry.models.append({model, modelDisplayName(model)});
    return entry;
}

QByteArray SecretsVault::encodeAIModels(const QList<SharedAIProviderModels>& entries)
{
    QJsonArray array;
    for (const SharedAIProviderModels& entry : entries)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void SecretsVault::publishAIModels(const KeychainManager& keychain)
{
    const auto suite = SettingsSuite::group();
    if (!suite)
        return;
    // The list is written even when no key qualifies. The stored document is then an empty array,
    // which replaces models published earlier.
    QList<SharedAIProviderModels> entries;
    for (const auto& [key, provider] : languageModelKeys()) {
        if (auto entry = providerModels(keychain, key, provider))
            entries.append(*entry);
    }
    suite->setData(QLatin1String(aiModelsKey), encodeAIModels(entries));
}

} // namespace tirn

#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tirn {

// The fixed accounts of the keychain. `allCases` is the order in which the key vault probes them.
enum class KeychainKey {
    groqAPIKey,
    openAIAPIKey,
    anthropicAPIKey,
    geminiAPIKey,
    elevenLabsAPIKey,
    deepgramAPIKey,
    assemblyAIAPIKey,
    speechmaticsAPIKey,
    backupPassword,
};

namespace keychain_key {
const std::array<KeychainKey, 9>& allCases();
QString rawValue(KeychainKey key);                           // the item's account
std::optional<KeychainKey> fromRawValue(const QString& raw); // exact, case-sensitive
} // namespace keychain_key

inline size_t qHash(KeychainKey key, size_t seed = 0)
{
    return ::qHash(keychain_key::rawValue(key), seed);
}

} // namespace tirn

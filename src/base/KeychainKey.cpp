/*
 * Maps each keychain key to its account string and back. rawValue holds the strings, and
 * fromRawValue searches them by walking allCases, so both directions rest on the same single table
 * of names.
 */
#include "base/KeychainKey.h"

namespace tirn::keychain_key {

// A key left out of this array cannot be found by fromRawValue, even if rawValue knows it. The
// size in the type has to grow with the list.
const std::array<KeychainKey, 9>& allCases()
{
    using K = KeychainKey;
    static const std::array<K, 9> all = {K::groqAPIKey,       K::openAIAPIKey,       K::anthropicAPIKey,
                                         K::geminiAPIKey,     K::elevenLabsAPIKey,   K::deepgramAPIKey,
                                         K::assemblyAIAPIKey, K::speechmaticsAPIKey, K::backupPassword};
    return all;
}

QString rawValue(KeychainKey key)
{
    using K = KeychainKey;
    switch (key) {
    case K::groqAPIKey:
        return QStringLiteral("murmelbrook.groq.apikey");
    case K::openAIAPIKey:
        return QStringLiteral("murmelbrook.openai.apikey");
    case K::anthropicAPIKey:
        return QStringLiteral("murmelbrook.anthropic.apikey");
    case K::geminiAPIKey:
        return QStringLiteral("murmelbrook.gemini.apikey");
    case K::elevenLabsAPIKey:
        return QStringLiteral("murmelbrook.elevenlabs.apikey");
    case K::deepgramAPIKey:
        return QStringLiteral("murmelbrook.deepgram.apikey");
    case K::assemblyAIAPIKey:
        return QStringLiteral("murmelbrook.assemblyai.apikey");
    case K::speechmaticsAPIKey:
        return QStringLiteral("murmelbrook.speechmatics.apikey");
    case K::backupPassword:
        return QStringLiteral("murmelbrook.backup.password");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return {};
}

std::optional<KeychainKey> fromRawValue(const QString& raw)
{
    for (KeychainKey key : allCases())
        if (rawValue(key) == raw)
            return key;
    return std::nullopt;
}

} // namespace tirn::keychain_key

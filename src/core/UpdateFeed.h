#pragma once

#include "base/Expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tirn {

// The newest release that the signed release feed announces.
struct UpdateFeedEntry {
    QString version;
    std::optional<QUrl> pageUrl; // where the release is described; https only
};

enum class UpdateFeedError { malformed, unsigned_, badSignature };

// The release feed is a JSON object {"payload": <base64>, "signature": <base64>}. The payload,
// once decoded, is the UTF-8 JSON {"version": "1.2.3", "url": "https://…"} and the signature is
// the Ed25519 signature of exactly those decoded bytes. Nothing in the payload is trusted, or
// even parsed, before the signature verifies with our public key.
class UpdateFeed {
public:
    static constexpr qsizetype maximumSize = 64 * 1024;

    static Expected<UpdateFeedEntry, UpdateFeedError> parse(const QByteArray& body, const QByteArray& publicKey);
    // Ed25519 over `message`; `publicKey` is the raw 32-byte key.
    static bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
    // Compares dotted numeric versions ("1.10" > "1.9", "1.2" == "1.2.0"); a part that is not a
    // number counts as 0.
    static int compareVersions(const QString& a, const QString& b);
};

} // namespace tirn

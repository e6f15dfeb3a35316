#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/CloudProviderInfo.h"

#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Tells whether a pasted API key works by sending the service's cheapest authenticated read.
// The key travels only in request headers: it never appears in an address, a log line or a
// returned text. Nothing is stored or retried. Main thread only.
class APIKeyVerifier {
public:
    // Absent when the key is accepted, else the English text to show. Fails only when the
    // request ends without an answer (no connection, time-out), with that transport error.
    static QCoro::Task<Expected<std::optional<QString>, Failure>> verify(QString key, CloudProviderInfo provider);

    // Where the check of `key`'s service is sent: the speech services' configured hosts
    // (CloudEndpoints), Anthropic's own; empty for an account that is no provider key.
    static QUrl baseUrl(KeychainKey key);
    // An empty URL restores Anthropic's public host.
    static void setAnthropicBaseUrl(const QUrl& base);
};

} // namespace tirn

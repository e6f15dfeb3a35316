#pragma once

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <cstdint>

namespace tirn {

// Remembers the nonces of the sealed requests that were let through, per phone, long enough
// to outlast their freshness window: a request captured on the network and sent again
// within that window is recognised. Main thread.
class HelperReplayGuard {
public:
    // Twice the freshness window and then some: a request fresh on arrival is remembered
    // until it can no longer be fresh.
    static constexpr std::int64_t memorySeconds = 90;

    // True the first time (device, nonce) is presented within `memorySeconds`, and remembers it.
    bool admit(const QString& deviceID, const QByteArray& nonce, std::int64_t nowSeconds);

private:
    QHash<QPair<QString, QByteArray>, std::int64_t> m_seen;
};

} // namespace tirn

#include "phonelink/HelperReplayGuard.h"

#include <cstdlib>

namespace tirn {

bool HelperReplayGuard::admit(const QString& deviceID, const QByteArray& nonce, std::int64_t nowSeconds)
{
    // Only authenticated requests get here, so the set stays as small as the phones' traffic.
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (std::llabs(nowSeconds - it.value()) >= memorySeconds)
            it = m_seen.erase(it);
        else
            ++it;
    }
    const auto key = qMakePair(deviceID, nonce);
    if (m_seen.contains(key))
        return false;
    m_seen.insert(key, nowSeconds);
    return true;
}

} // namespace tirn

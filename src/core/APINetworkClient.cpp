/*
 * Builds both sessions once, on the first call of shared(), and hands that same client to each
 * later caller.
 */
#include "core/APINetworkClient.h"

namespace tirn {

using namespace std::chrono_literals;

APINetworkClient::APINetworkClient()
    : m_session(new HttpSession({30s, 60s})), m_transcriptionSession(new HttpSession({30s, 300s}))
{
}

APINetworkClient& APINetworkClient::shared()
{
    static APINetworkClient* client = new APINetworkClient; // lives for the whole process
    return *client;
}

} // namespace tirn

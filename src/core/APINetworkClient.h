#pragma once

#include "core/HttpSession.h"

namespace tirn {

// The two HTTP sessions that every cloud API call travels through: `session` for
// language-model calls and key checks (60 s for a whole transfer), `transcriptionSession`
// for speech-to-text transfers (300 s). Each opens at most four connections to a host and
// waits 30 s at most between packets. Main thread only.
class APINetworkClient {
public:
    static APINetworkClient& shared();

    HttpSession& session() { return *m_session; }
    HttpSession& transcriptionSession() { return *m_transcriptionSession; }

private:
    APINetworkClient();
    HttpSession* m_session;
    HttpSession* m_transcriptionSession;
};

} // namespace tirn

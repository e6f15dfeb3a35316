#pragma once

namespace tirn {

class APINetworkClient;
class KeychainManager;
class SilenceTrimmer;
class ThirdPartyConsentCenter;
class UsageTracker;

// What a call to a cloud vendor goes through, handed to the clients that make such calls:
// the HTTP sessions (network), the keychain and its cache (keyring over D-Bus, off the main
// thread), the vendors' consent (asks the user once), the usage book (SQLite, saved later)
// and the silence trimmer (an engine on a worker thread). All live for the whole process.
struct CloudCallServices {
    APINetworkClient& network;
    KeychainManager& keychain;
    ThirdPartyConsentCenter& consent;
    UsageTracker& usage;
    SilenceTrimmer& trimmer;

    // The process's own instances; called only where the application is put together (and by tests).
    static CloudCallServices process();
};

} // namespace tirn

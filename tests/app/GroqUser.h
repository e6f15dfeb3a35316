#pragma once

// A user of the real program who dictates to Groq: a key in the program's keyring, the vendor
// agreed to, no language model taking part, no media paused.
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/PrivateSecretService.h"

namespace tirn::test {

inline void becomeGroqUser(PrivateSecretService& secrets)
{
    secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=groq"), QStringLiteral("service"),
                        QString::fromLatin1(KeychainManager::service), QStringLiteral("account"),
                        keychain_key::rawValue(KeychainKey::groqAPIKey)},
                       "gsk-test");
    ThirdPartyConsentCenter::recordGrant(ConsentVendor::groq, SettingsSuite::group());
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
}

} // namespace tirn::test

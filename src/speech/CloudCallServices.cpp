/*
 * Bundles the five process-wide instances into one struct of references, so each copy of it
 * reaches the same objects; the designated initialisers must keep the members' declaration order.
 */
#include "speech/CloudCallServices.h"

#include "core/APINetworkClient.h"
#include "core/KeychainManager.h"
#include "core/UsageTracker.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "speech/local/SilenceTrimmer.h"

namespace tirn {

CloudCallServices CloudCallServices::process()
{
    return CloudCallServices{
        .network = APINetworkClient::shared(),
        .keychain = KeychainManager::shared(),
        .consent = ThirdPartyConsentCenter::shared(),
        .usage = UsageTracker::shared(),
        .trimmer = SilenceTrimmer::shared(),
    };
}

} // namespace tirn

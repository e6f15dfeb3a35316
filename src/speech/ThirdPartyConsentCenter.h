#pragma once

#include "base/Expected.h"
#include "base/SettingsSuite.h"
#include "base/SharedManagerLock.h"
#include "platform/ConsentPrompter.h"
#include "speech/ConsentVendor.h"
#include "speech/ThirdPartyConsentError.h"

#include <QSet>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Keeps the vendors the user agreed to send dictations to, in the application-group
// settings, and asks before the first request to any other. A "yes" is kept for good; a
// "no" fails the request at hand only. Holds no state of its own. Main thread only.
class ThirdPartyConsentCenter {
public:
    static constexpr const char* grantedVendorsKey = "murmelbrook.consent.grantedVendors";

    static ThirdPartyConsentCenter& shared();

    // Returns when there is no vendor, when it is granted, or when the user grants it now;
    // fails with `refused(vendor)` when the user declines. Call it before anything is sent.
    QCoro::Task<Expected<void, ThirdPartyConsentError>> ensureConsent(std::optional<ConsentVendor> vendor);

    // Puts the question through the current prompter, one question at a time; records the
    // grant on yes. A request that waited for its turn while its vendor was granted is not
    // asked again.
    QCoro::Task<bool> askUser(ConsentVendor vendor);

    // Adds the vendor to the granted set of `suite` (nothing stored without a suite); logs
    // once per new grant.
    static void recordGrant(ConsentVendor vendor, const std::optional<SettingsSuite>& suite);
    static std::optional<ConsentVendor> vendorNeedingConsent(std::optional<ConsentVendor> vendor,
                                                             const QSet<QString>& granted);
    // The stored raw values; empty when absent, not a text array, or without a suite.
    static QSet<QString> grantedVendors(const std::optional<SettingsSuite>& suite);

    static ConsentQuestion question(ConsentVendor vendor);

    // Lets tests and the screens route the question elsewhere; nullptr means the process-wide
    // prompter (`ConsentPrompter::current()`).
    void setPrompter(ConsentPrompter* prompter) { m_prompter = prompter; }

private:
    ThirdPartyConsentCenter() = default;
    ConsentPrompter* m_prompter = nullptr;
    SharedManagerLock m_questionTurn;
};

} // namespace tirn

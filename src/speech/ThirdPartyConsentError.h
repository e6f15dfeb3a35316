#pragma once

#include "base/Failure.h"
#include "speech/ConsentVendor.h"

#include <QString>

#include <optional>

namespace tirn {

// The user declined to send dictations to a vendor.
class ThirdPartyConsentError {
public:
    static constexpr const char* domain = "ThirdPartyConsentError";

    static ThirdPartyConsentError refused(ConsentVendor vendor) { return ThirdPartyConsentError(vendor); }

    ConsentVendor vendor() const { return m_vendor; }
    QString errorDescription() const;
    // As a failure of the request at hand: domain `domain`, code the vendor's position.
    Failure toFailure() const;
    static bool isRefusal(const Failure& failure);
    // The vendor a refusal names; nothing for any other failure.
    static std::optional<ConsentVendor> refusedVendor(const Failure& failure);

private:
    explicit ThirdPartyConsentError(ConsentVendor vendor) : m_vendor(vendor) {}
    ConsentVendor m_vendor;
};

} // namespace tirn

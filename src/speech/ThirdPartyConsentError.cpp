/*
 * Carries a declined consent through the general failure type and back: the vendor travels as the
 * integer code beside a fixed domain, and the readers recover it from those two.
 */
#include "speech/ThirdPartyConsentError.h"

#include "base/Localization.h"

namespace tirn {

QString ThirdPartyConsentError::errorDescription() const
{
    return Localization::format(QStringLiteral("Tu as refusé l'envoi de tes dictées à %@."),
                                {consent_vendor::displayName(m_vendor)});
}

Failure ThirdPartyConsentError::toFailure() const
{
    return Failure(GenericError{QString::fromLatin1(domain), int(m_vendor), errorDescription()});
}

bool ThirdPartyConsentError::isRefusal(const Failure& failure)
{
    const GenericError* g = failure.genericError();
    return g && g->domain == QLatin1String(domain);
}

std::optional<ConsentVendor> ThirdPartyConsentError::refusedVendor(const Failure& failure)
{
    if (!isRefusal(failure))
        return std::nullopt;
    // The code is matched against the known vendors rather than cast, so a number outside the list
    // yields nothing.
    for (const ConsentVendor vendor : consent_vendor::allCases())
        if (int(vendor) == failure.genericError()->code)
            return vendor;
    return std::nullopt;
}

} // namespace tirn

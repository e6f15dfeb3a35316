#pragma once

#include "platform/ServiceAdvertiser.h"

namespace tirn {

// Announces nothing: sessions without a network announcer; devices then need the address.
class NullServiceAdvertiser : public ServiceAdvertiser {
public:
    using ServiceAdvertiser::ServiceAdvertiser;
    void advertise(const ServiceAdvertisement&) override
    {
        Q_EMIT failed(QStringLiteral("aucun annonceur sur cette session"));
    }
    void withdraw() override {}
};

} // namespace tirn

/*
 * Reports the device as not eligible and gives an error for each text or JSON request, so a caller
 * that skips the availability check still gets a failure it can handle.
 */
#pragma once

#include "platform/OnDeviceLanguageModel.h"

namespace tirn {

// Where the system offers no language model: always unavailable, never generates.
class NullOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    // A constant answer, so asking again later cannot change it.
    OnDeviceAvailability availability() const override { return OnDeviceAvailability::deviceNotEligible; }
    QCoro::Task<Expected<QString, OnDeviceModelError>> respond(QString instructions, QString prompt,
                                                               std::optional<int> maxResponseTokens) override;
    QCoro::Task<Expected<QJsonValue, OnDeviceModelError>> generate(std::optional<QString> instructions, QString prompt,
                                                                   QJsonObject schema) override;
};

} // namespace tirn

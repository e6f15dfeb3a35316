#pragma once

#include "platform/ConsentPrompter.h"

namespace tirn {

// Declines every question: the stand-in while no screen can ask.
class NullConsentPrompter : public ConsentPrompter {
public:
    QCoro::Task<int> ask(ConsentQuestion question) override;
};

} // namespace tirn

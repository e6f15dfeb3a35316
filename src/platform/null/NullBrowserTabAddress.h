#pragma once

#include "platform/BrowserTabAddress.h"

namespace tirn {

// A session without an accessibility bus: no browser's tab can be read.
class NullBrowserTabAddress : public BrowserTabAddress {
public:
    std::optional<QString> tabAddress(qint64) const override { return std::nullopt; }
};

} // namespace tirn

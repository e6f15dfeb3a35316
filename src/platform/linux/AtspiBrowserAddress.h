#pragma once

#include "platform/BrowserTabAddress.h"

namespace tirn {

// Reads the address of a browser's front tab from its accessibility tree (AT-SPI2 over
// D-Bus), which browsers publish while assistive technologies are enabled. Blocking: call it
// off the main thread. Each D-Bus call is short-lived and the walk through the tree is
// bounded, so a browser that does not answer only costs a little time.
class AtspiBrowserAddress : public BrowserTabAddress {
public:
    static std::optional<QString> frontTabAddress(qint64 processID);

    std::optional<QString> tabAddress(qint64 processID) const override { return frontTabAddress(processID); }
};

} // namespace tirn

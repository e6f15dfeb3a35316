#pragma once

#include <QString>

#include <optional>

namespace tirn {

// The address shown in a browser's front tab, read from outside the browser.
class BrowserTabAddress {
public:
    virtual ~BrowserTabAddress() = default;

    // The front tab's address of the browser running as `processID`, when it can be read.
    // May wait on another process: off the main thread.
    virtual std::optional<QString> tabAddress(qint64 processID) const = 0;
};

} // namespace tirn

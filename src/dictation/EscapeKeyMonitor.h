#pragma once

namespace tirn {

// Lets Escape cancel a recording: watched from the start of a recording to its stop or
// cancel, and not otherwise, so that the key stays free for other programs.
class EscapeKeyMonitor {
public:
    virtual ~EscapeKeyMonitor() = default;

    virtual void installEscapeMonitors() = 0;
    virtual void removeEscapeMonitors() = 0;
};

} // namespace tirn

#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tirn::bench {

// Notes, on a connection and a thread of its own, each moment the session's CLIPBOARD
// selection changes hands (XFixes), in CLOCK_MONOTONIC milliseconds: when a program has put
// its text there for the paste.
class ClipboardOwnerWatch {
public:
    ClipboardOwnerWatch();
    ~ClipboardOwnerWatch();
    ClipboardOwnerWatch(const ClipboardOwnerWatch&) = delete;
    ClipboardOwnerWatch& operator=(const ClipboardOwnerWatch&) = delete;

    bool connected() const { return m_display != nullptr; }
    // The first change after `ms`, if any.
    std::optional<double> firstChangeAfter(double ms) const;
    // Whether a program holds the clipboard, as of the last change seen.
    bool owned() const { return m_owned.load(); }

private:
    void run();

    void* m_display = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_owned{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<double> m_changes;
};

} // namespace tirn::bench

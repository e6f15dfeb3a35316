#pragma once

#include "platform/NetworkPath.h"

#include <QDateTime>

#include <mutex>
#include <optional>

namespace tirn {

// What the path monitor last saw, written by its handler (any thread) and read by the
// main thread: since when the path has been unusable, and whether it went through a tunnel.
class NetworkPathSnapshot {
public:
    // Keeps the start of an outage across repeated unsatisfied paths; any other path ends it.
    void record(const NetworkPath& path);
    std::optional<QDateTime> unsatisfiedSince() const;
    bool usesTunnel() const;
    // One line about `path` and the current outage, for the logs.
    QString describe(const NetworkPath& path) const;

private:
    mutable std::mutex m_lock;
    std::optional<QDateTime> m_unsatisfiedSince;
    bool m_usesTunnel = false;
};

} // namespace tirn

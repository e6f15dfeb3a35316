#pragma once

#include <QString>

#include <functional>

namespace tirn {

// A line for the system log (syslog), outside the debug-log file: for the operational lines
// that an administrator reads with journalctl. Never log a secret.
void systemLog(const QString& line);

namespace systemlog_testing {
// Lines go to `sink` instead of syslog while it is set (an empty function restores syslog).
// Main thread.
void setSink(std::function<void(const QString&)> sink);
} // namespace systemlog_testing

} // namespace tirn

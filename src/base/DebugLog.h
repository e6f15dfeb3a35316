#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tirn {

// The application's one logging function. Returns at once; the file work happens on the
// logger's own serial queue. Never log a secret (API key, password, phone secret).
void debugLog(const QString& message, const QString& tag = QStringLiteral("FLOW"));

// The whole log as text (empty when there is none). Waits for every entry logged before.
QString readDebugLog();
// Removes the log file. Waits for every entry logged before.
void deleteDebugLog();

// The log file's path; empty when the application-group container cannot be located.
QString debugLogFilePath();

// Makes the log's state and queue now: what is made after this call (a store whose threads may
// still log while the process's statics go) is destroyed before them.
void debugLogMadeFirst();

// The date of a log line ("[2026-12-15T01:28:43Z] [TAG] …"), if it has one.
std::optional<QDateTime> debugLogLineDate(const QString& line);
QString debugLogTimestamp(const QDateTime& utc);

namespace debuglog_testing {
// Forgets the computed file location and the last prune time, as a new process would.
void reset();
// Runs the queue's pending work before returning.
void flush();
} // namespace debuglog_testing

} // namespace tirn

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QProcess;

namespace tirn::bench {

// Folders of its own under `root` for a launched process: settings, data, cache, home and the
// runtime folder (where the running program listens for later launches), on the Qt platform
// plugin `platform`.
QProcessEnvironment launchEnvironment(const QString& root, const QString& platform);

// The last processor this process may run on: the launches on one core all use it.
int lastAllowedProcessor();
// Makes `process` start on the one processor `cpu` (with every thread it starts), as
// `taskset -c` would.
void runOnProcessor(QProcess& process, int cpu);

// Runs `program` with `arguments` to its end in `environment` (on the one processor `cpu`
// when given), at most `limitMs`; its standard output, or nothing when it failed.
std::optional<QString> runToEnd(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment, std::optional<int> cpu = std::nullopt,
                                int limitMs = 300000);

// The figures of the line of `output` that begins with `tag`: "tag name=value name=value…".
std::map<QString, double> figuresOf(const QString& output, const QString& tag);

} // namespace tirn::bench

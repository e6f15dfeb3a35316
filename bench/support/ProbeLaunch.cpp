/*
 * Prepares an isolated environment for a program, runs it to its end, on one processor if asked,
 * and reads named figures from what it printed. The pieces chain: the environment goes into
 * runToEnd, whose output goes into figuresOf.
 */
#include "support/ProbeLaunch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

#include <sched.h>

namespace tirn::bench {

QProcessEnvironment launchEnvironment(const QString& root, const QString& platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [variable, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"HOME", "home"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(path);
        // The XDG rules want the runtime folder open to its owner alone; the other folders get the
        // same rights.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QLatin1String(variable), path);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return environment;
}

int lastAllowedProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0;
    // With processors 0, 2 and 5 allowed, the result is 5.
    int last = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            last = i;
    return last;
}

void runOnProcessor(QProcess& process, int cpu)
{
    // Runs in the child between fork and exec, so this process keeps its own affinity. It must be
    // installed before the process starts, and it captures `cpu` by value because it runs after
    // this function has returned.
    process.setChildProcessModifier([cpu] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof(set), &set);
    });
}

std::optional<QString> runToEnd(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment, std::optional<int> cpu, int limitMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (cpu)
        runOnProcessor(process, *cpu);
    process.start(program, arguments);
    // A program killed at the limit does not count as a normal exit, so it takes the failure path
    // below, which prints what it had written so far.
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed:\n%s\n%s\n", qPrintable(program),
                     qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(output),
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    return output;
}

std::map<QString, double> figuresOf(const QString& output, const QString& tag)
{
    std::map<QString, double> figures;
    // The space keeps the tag "cold" from matching "coldest". Without a matching line, value(0) is
    // an empty string and the map comes back empty.
    const QString line = output.split(QLatin1Char('\n')).filter(tag + QLatin1Char(' ')).value(0);
    static const QRegularExpression pair(QStringLiteral("([\\w.]+)=([-0-9.e]+)"));
    // "cold first=12.5 peak=3e2" gives first 12.5 and peak 300. A name that appears twice keeps
    // its last value.
    for (auto it = pair.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        figures[m.captured(1)] = m.captured(2).toDouble();
    }
    return figures;
}

} // namespace tirn::bench

/*
 * Turns raw timings into the lines a benchmark prints. A Samples object collects values, from
 * measure() or straight from a caller, and report() reads its order statistics. The printing
 * functions share one stream on stdout and end each line with a flush.
 */
#include "support/BenchStats.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tirn::bench {

double Samples::percentile(double p) const
{
    if (m_values.empty())
        return 0;
    // Sorting a copy keeps m_values in the order the runs were made.
    std::vector<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    // Of 4 values, p = 50 gives rank 2, the lower middle one, with no averaging; p = 0 gives rank
    // 0, which the clamp raises to 1, the minimum.
    const auto rank = size_t(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

int runCount(int fallback)
{
    const char* env = std::getenv("TIRN_BENCH_RUNS");
    // atoi gives 0 for text that is not a number, so that, like zero or a negative count, ends in
    // the fallback.
    const int asked = env ? std::atoi(env) : 0;
    return asked > 0 ? asked : fallback;
}

namespace {
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}
} // namespace

void report(const QString& name, const Samples& samples, const QString& unit)
{
    const auto figure = [&](double v) {
        return QString::number(v, 'f', 2).rightJustified(10) + QLatin1Char(' ') + unit;
    };
    out() << name.leftJustified(52) << QStringLiteral(" n=%1").arg(samples.count(), -3) << "  median"
          << figure(samples.median()) << "  p90" << figure(samples.p90()) << "  min" << figure(samples.min()) << "  max"
          << figure(samples.max()) << Qt::endl;
}

void note(const QString& name, double value, const QString& unit)
{
    out() << name.leftJustified(52) << "        " << QString::number(value, 'f', 3).rightJustified(10)
          << QLatin1Char(' ') << unit << Qt::endl;
}

void noteStall(const QString& name, double longestMs)
{
    // The comparison is strict: a stall of exactly the goal prints as over.
    out() << name.leftJustified(52) << "        " << QString::number(longestMs, 'f', 3).rightJustified(10)
          << " ms  (goal " << QString::number(stallGoalMs, 'f', 0)
          << " ms: " << (longestMs < stallGoalMs ? "within" : "over") << ')' << Qt::endl;
}

Samples measure(int runs, const std::function<void()>& body, const std::function<void()>& setUp, int warmups)
{
    Samples samples;
    for (int i = 0; i < warmups + runs; ++i) {
        if (setUp)
            setUp();
        QElapsedTimer timer;
        timer.start();
        body();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // With 1 warmup and 3 runs, body runs four times and the first time is dropped.
        if (i >= warmups)
            samples.add(ms);
    }
    return samples;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives this figure in kB: 204800 becomes 200 MiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double cpuMs(bool wholeProcess)
{
    timespec now{};
    clock_gettime(wholeProcess ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace tirn::bench

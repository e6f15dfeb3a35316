#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace tirn::bench {

// The values of one measured quantity over repeated runs.
class Samples {
public:
    void add(double value) { m_values.push_back(value); }
    bool empty() const { return m_values.empty(); }
    size_t count() const { return m_values.size(); }
    // Nearest-rank percentile, `p` in [0, 100]; 0 when there is no value.
    double percentile(double p) const;
    double median() const { return percentile(50); }
    double p90() const { return percentile(90); }
    double min() const { return percentile(0); }
    double max() const { return percentile(100); }

private:
    std::vector<double> m_values;
};

// How many timed runs a benchmark makes: `fallback`, or $TIRN_BENCH_RUNS when it is set.
int runCount(int fallback);

// Prints one line "name  n  median  p90  min  max" in `unit`, aligned with the others.
void report(const QString& name, const Samples& samples, const QString& unit = QStringLiteral("ms"));
// Prints one line for a single figure (a count, a ratio).
void note(const QString& name, double value, const QString& unit);

// The longest the main thread may go without taking input, in any page or pass.
constexpr double stallGoalMs = 50.0;
// Prints the longest main-thread stall seen, in milliseconds, beside the goal it is held to.
void noteStall(const QString& name, double longestMs);

// The process's resident memory (VmRSS of /proc/self/status), in MiB; 0 when unknown.
double residentMiB();

// The processor time the calling thread has used (or, with `wholeProcess`, every thread of the
// process), in milliseconds: beside a stall, what the thread itself ran, so that a stall far
// above it is known to have waited for a processor.
double cpuMs(bool wholeProcess = false);

// Runs `body` `warmups` times untimed, then `runs` times timed; `setUp` runs untimed before
// each of them. Wall-clock milliseconds of each timed run.
Samples measure(int runs, const std::function<void()>& body, const std::function<void()>& setUp = {}, int warmups = 1);

} // namespace tirn::bench

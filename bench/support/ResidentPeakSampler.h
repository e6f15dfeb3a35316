#pragma once

#include "support/BenchStats.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tirn::bench {

// The highest resident memory of the process while it lives, read every 5 ms on a thread of
// its own: for work that holds the calling thread, where a timer would not fire.
class ResidentPeakSampler {
public:
    ResidentPeakSampler() : m_peak(residentMiB()), m_thread([this] { run(); }) {}
    ~ResidentPeakSampler() { stop(); }
    ResidentPeakSampler(const ResidentPeakSampler&) = delete;
    ResidentPeakSampler& operator=(const ResidentPeakSampler&) = delete;

    // Stops sampling; the peak seen, in MiB.
    double stop()
    {
        if (m_thread.joinable()) {
            m_running = false;
            m_thread.join();
            sample();
        }
        return m_peak;
    }

private:
    void sample() { m_peak = std::max(m_peak.load(), residentMiB()); }
    void run()
    {
        while (m_running) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<double> m_peak;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

} // namespace tirn::bench

#pragma once

#include <memory>
#include <vector>

class QProcess;

namespace tirn::bench {

// Other programs of a loaded desktop taking their share of one processor: `count` processes
// spinning on processor `cpu`, ended with the object.
class BusyLoops {
public:
    BusyLoops(int count, int cpu);
    ~BusyLoops();
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

    // How many are spinning.
    int running() const { return int(m_loops.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

} // namespace tirn::bench

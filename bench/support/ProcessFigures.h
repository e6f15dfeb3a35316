#pragma once

#include <QtGlobal>

namespace tirn::bench {

// Of another process, by its id: the processor time it has used so far, in clock ticks (user
// and system), and its resident memory in MiB; -1 once it is gone.
qint64 processorTicks(qint64 pid);
double residentMiBOf(qint64 pid);

} // namespace tirn::bench

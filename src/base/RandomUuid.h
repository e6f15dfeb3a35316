#pragma once

#include <QUuid>

namespace tirn {

// Random (version 4) identifiers from the kernel's random source, drawn a few kilobytes at a
// time on each thread. QUuid::createUuid asks the processor's random instruction for every
// identifier, which some virtual machines answer in microseconds: every record the store loads
// is made with fresh identifiers before its row replaces them, so a pass over a long history
// made a second of them.
class RandomUuid {
public:
    static QUuid make();
};

} // namespace tirn

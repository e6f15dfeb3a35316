#pragma once

#include "platform/ProgramToolkits.h"

namespace tirn {

// A session where no program's toolkit can be known: every paste that may wait does.
class NullProgramToolkits : public ProgramToolkits {
public:
    void lookAt(quint64 window, qint64 process) override
    {
        (void)window;
        (void)process;
    }
    std::optional<bool> followsClipboardOwner(quint64 window, qint64 process) const override
    {
        (void)window;
        (void)process;
        return std::nullopt;
    }
};

} // namespace tirn

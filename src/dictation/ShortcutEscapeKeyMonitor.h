#pragma once

#include "dictation/EscapeKeyMonitor.h"

namespace tirn {

class DictationShortcuts;

// Escape is watched through the global shortcuts' key grabber, which sees it in whatever
// window has the focus.
class ShortcutEscapeKeyMonitor : public EscapeKeyMonitor {
public:
    explicit ShortcutEscapeKeyMonitor(DictationShortcuts& shortcuts) : m_shortcuts(shortcuts) {}

    void installEscapeMonitors() override;
    void removeEscapeMonitors() override;

private:
    DictationShortcuts& m_shortcuts;
};

} // namespace tirn

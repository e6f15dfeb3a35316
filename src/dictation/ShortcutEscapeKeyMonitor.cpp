/*
 * Forwards installing and removing the Escape watch to the DictationShortcuts held by reference,
 * which must outlive this object.
 */
#include "dictation/ShortcutEscapeKeyMonitor.h"

#include "dictation/DictationShortcuts.h"

namespace tirn {

void ShortcutEscapeKeyMonitor::installEscapeMonitors()
{
    m_shortcuts.installEscapeMonitors();
}

void ShortcutEscapeKeyMonitor::removeEscapeMonitors()
{
    m_shortcuts.removeEscapeMonitors();
}

} // namespace tirn

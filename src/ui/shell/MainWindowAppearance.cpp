/*
 * Runs the work of every appearance first, then registers the named shortcuts if that is still
 * due.
 */
#include "ui/shell/MainWindowAppearance.h"

namespace tirn {

void MainWindowAppearance::appeared()
{
    ++m_appearances;
    if (everyAppearance)
        everyAppearance();
    registerNamedShortcutsOnce();
}

void MainWindowAppearance::registerNamedShortcutsOnce()
{
    if (m_namedRegistered || !registerNamedShortcuts)
        return;
    // Set before the call, so a registration that came back here would not run twice.
    m_namedRegistered = true;
    registerNamedShortcuts();
}

} // namespace tirn

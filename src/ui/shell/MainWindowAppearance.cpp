#include "ui/shell/MainWindowAppearance.h"

namespace tirn {

void MainWindowAppearance::appeared()
{
    ++m_appearances;
    if (everyAppearance)
        everyAppearance();
    if (!m_namedRegistered && registerNamedShortcuts) {
        m_namedRegistered = true;
        registerNamedShortcuts();
    }
}

} // namespace tirn

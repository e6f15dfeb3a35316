/*
 * Holds the selected section and the two pending requests in one process-wide object, each setter
 * storing its value and naming the signal that announces it.
 */
#include "ui/shell/MainNavigation.h"

#include "base/Observable.h"

namespace tirn {

MainNavigation& MainNavigation::shared()
{
    // Never deleted, so code running late at exit still finds it.
    static MainNavigation* const instance = new MainNavigation;
    return *instance;
}

using Self = MainNavigation;
void Self::setSelection(SidebarSection section)
{
    setIfChanged(this, m_selection, section, &Self::selectionChanged);
}
void Self::setPendingNoteID(const std::optional<QUuid>& id)
{
    setIfChanged(this, m_pendingNoteID, id, &Self::pendingNoteIDChanged);
}
void Self::setPendingTranscribePicker(bool value)
{
    setIfChanged(this, m_pendingTranscribePicker, value, &Self::pendingTranscribePickerChanged);
}

} // namespace tirn

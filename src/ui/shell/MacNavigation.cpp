/*
 * Holds the one navigation state of the process; each setter hands `setIfChanged` its field and
 * the signal that goes with it.
 */
#include "ui/shell/MacNavigation.h"

#include "base/Observable.h"

namespace tirn {

MacNavigation& MacNavigation::shared()
{
    // Made at the first call and never deleted, so it stays valid while other static objects are
    // destroyed at exit.
    static MacNavigation* const instance = new MacNavigation;
    return *instance;
}

using Self = MacNavigation;
void Self::setSelection(MacSection section) { setIfChanged(this, m_selection, section, &Self::selectionChanged); }
void Self::setPendingNoteID(const std::optional<QUuid>& id) { setIfChanged(this, m_pendingNoteID, id, &Self::pendingNoteIDChanged); }
void Self::setPendingTranscribePicker(bool value) { setIfChanged(this, m_pendingTranscribePicker, value, &Self::pendingTranscribePickerChanged); }

} // namespace tirn

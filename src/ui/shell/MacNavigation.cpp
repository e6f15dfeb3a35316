#include "ui/shell/MacNavigation.h"

namespace tirn {

MacNavigation& MacNavigation::shared()
{
    static MacNavigation* const instance = new MacNavigation;
    return *instance;
}

void MacNavigation::setSelection(MacSection section)
{
    if (section == m_selection)
        return;
    m_selection = section;
    Q_EMIT selectionChanged(section);
}

void MacNavigation::setPendingNoteID(const std::optional<QUuid>& id)
{
    const bool changed = id != m_pendingNoteID;
    m_pendingNoteID = id;
    if (changed)
        Q_EMIT pendingNoteIDChanged(id);
}

void MacNavigation::setPendingTranscribePicker(bool value)
{
    if (value == m_pendingTranscribePicker)
        return;
    m_pendingTranscribePicker = value;
    Q_EMIT pendingTranscribePickerChanged(value);
}

} // namespace tirn

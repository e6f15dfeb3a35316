#pragma once

#include "ui/shell/SidebarSection.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace tirn {

// Which section the main window shows, and the requests that commands leave for a page
// that may not be on screen yet. Memory only: every launch starts on the dictation page.
// Main thread only.
class MainNavigation : public QObject {
    Q_OBJECT
public:
    static MainNavigation& shared();

    SidebarSection selection() const { return m_selection; }
    std::optional<QUuid> pendingNoteID() const { return m_pendingNoteID; }
    bool pendingTranscribePicker() const { return m_pendingTranscribePicker; }

    // Each setter tells observers only when the value changes.
    void setSelection(SidebarSection section);
    void setPendingNoteID(const std::optional<QUuid>& id);
    void setPendingTranscribePicker(bool value);

Q_SIGNALS:
    void selectionChanged(tirn::SidebarSection section);
    void pendingNoteIDChanged(const std::optional<QUuid>& id);
    void pendingTranscribePickerChanged(bool value);

private:
    MainNavigation() = default;

    SidebarSection m_selection = SidebarSection::dictation;
    std::optional<QUuid> m_pendingNoteID;
    bool m_pendingTranscribePicker = false;
};

} // namespace tirn

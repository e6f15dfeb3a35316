#pragma once

#include "ui/shell/MacSection.h"

#include <QObject>
#include <QUuid>

#include <optional>

namespace tirn {

// Which section the main window shows, and the requests that commands leave for a page
// that may not be on screen yet. Memory only: every launch starts on the dictation page.
// Main thread only.
class MacNavigation : public QObject {
    Q_OBJECT
public:
    static MacNavigation& shared();

    MacSection selection() const { return m_selection; }
    std::optional<QUuid> pendingNoteID() const { return m_pendingNoteID; }
    bool pendingTranscribePicker() const { return m_pendingTranscribePicker; }

    // Each setter tells observers only when the value changes.
    void setSelection(MacSection section);
    void setPendingNoteID(const std::optional<QUuid>& id);
    void setPendingTranscribePicker(bool value);

Q_SIGNALS:
    void selectionChanged(tirn::MacSection section);
    void pendingNoteIDChanged(const std::optional<QUuid>& id);
    void pendingTranscribePickerChanged(bool value);

private:
    MacNavigation() = default;

    MacSection m_selection = MacSection::dictation;
    std::optional<QUuid> m_pendingNoteID;
    bool m_pendingTranscribePicker = false;
};

} // namespace tirn

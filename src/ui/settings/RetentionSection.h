#pragma once

#include "dictation/RetentionCount.h"
#include "ui/settings/SettingsSection.h"

#include <QPointer>

#include <array>
#include <optional>

class QComboBox;
class QMessageBox;

namespace tirn {

class ModelContext;

// How long dictations and notes are kept. A choice is stored through the shared settings (so
// it reaches the other devices) and the matching purge runs at once on the form's store
// context, then at every launch; starred notes are never deleted. The pickers never take the
// wheel. A choice that would take away existing dictation texts or notes, whatever input
// made it, first asks with their number, and so does a period shorter than the one in force
// that takes nothing yet, saying that it will later, without asking again; the safe answer
// is the default, and declining puts the picker back and changes nothing. Main thread.
class RetentionSection : public SettingsSection {
    Q_OBJECT
public:
    // `context` may be null (no purge then) and must otherwise outlive the section.
    explicit RetentionSection(ModelContext* context, QWidget* parent = nullptr);

    // Shows the stored periods again (another device may have changed them).
    void refresh();

    QComboBox* dictationPicker() const { return m_dictations; }
    QComboBox* notePicker() const { return m_notes; }
    // The question on screen before a purge, if any.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    QComboBox* makePicker(qint64 stored);
    QComboBox* picker(RetentionTarget target) const;
    void choose(RetentionTarget target, int index);
    // `shorter`: the period is shorter than the one in force, so it deletes later if not now.
    void counted(RetentionTarget target, qint64 days, std::optional<qsizetype> count, bool shorter);
    void confirm(RetentionTarget target, qint64 days, std::optional<qsizetype> count);
    void apply(RetentionTarget target, qint64 days);
    // Shows the stored period again.
    void putBack(RetentionTarget target);

    ModelContext* m_context;
    QComboBox* m_dictations = nullptr;
    QComboBox* m_notes = nullptr;
    QPointer<QMessageBox> m_confirmation;
    // Per picker, the number of its latest choice: a count that answers an older one is dropped.
    std::array<quint64, 2> m_choices{};
};

} // namespace tirn

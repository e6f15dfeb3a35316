#pragma once

#include "ui/settings/SettingsSection.h"

class QComboBox;

namespace tirn {

class ModelContext;

// How long dictations and notes are kept. A change is stored through the shared settings (so
// it reaches the other devices) and the matching purge runs at once on the form's store
// context; starred notes are never deleted. Main thread.
class RetentionSection : public SettingsSection {
    Q_OBJECT
public:
    // `context` may be null (no purge then) and must otherwise outlive the section.
    explicit RetentionSection(ModelContext* context, QWidget* parent = nullptr);

    QComboBox* dictationPicker() const { return m_dictations; }
    QComboBox* notePicker() const { return m_notes; }

private:
    QComboBox* makePicker(qint64 stored);

    ModelContext* m_context;
    QComboBox* m_dictations = nullptr;
    QComboBox* m_notes = nullptr;
};

} // namespace tirn

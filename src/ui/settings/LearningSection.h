#pragma once

#include "ui/settings/SettingsSection.h"

class QCheckBox;
class QSpinBox;

namespace tirn {

// The learning options, shared by the product family through the application-group settings
// (and so mirrored to the user's other devices). Only the privacy switch is read here, by the
// learning analysis. Main thread.
class LearningSection : public SettingsSection {
    Q_OBJECT
public:
    static constexpr int defaultThreshold = 30;

    explicit LearningSection(QWidget* parent = nullptr);

    // The two switches read again; the number of dictations keeps what the form showed.
    void refresh();

    QCheckBox* learningSwitch() const { return m_enabled; }
    QSpinBox* thresholdStepper() const { return m_threshold; }
    QCheckBox* scrubSwitch() const { return m_scrub; }

private:
    QCheckBox* m_enabled = nullptr;
    QSpinBox* m_threshold = nullptr;
    QCheckBox* m_scrub = nullptr;
};

} // namespace tirn

#include "ui/settings/LearningSection.h"

#include "base/Localization.h"
#include "core/SharedDefaults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace tirn {

namespace {

bool learningSwitchValue(SharedDefaultsKey key)
{
    return SharedDefaults::boolean(key).value_or(true);
}

} // namespace

LearningSection::LearningSection(QWidget* parent) : SettingsSection(L("Apprentissage"), parent)
{
    m_enabled = new QCheckBox(L("Activer l'apprentissage"), this);
    addRow(m_enabled);

    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* thresholdLabel = new QLabel(L("Dictées par analyse"), row);
    line->addWidget(thresholdLabel);
    line->addStretch(1);
    m_threshold = new QSpinBox(row);
    // The label names the field for screen readers.
    thresholdLabel->setBuddy(m_threshold);
    m_threshold->setRange(5, 200);
    m_threshold->setSingleStep(5);
    // Only the arrows change it, so the value stays on a step of 5.
    m_threshold->findChild<QLineEdit*>()->setReadOnly(true);
    m_threshold->setAlignment(Qt::AlignRight);
    m_threshold->setValue(
        int(SharedDefaults::integer(SharedDefaultsKey::learningThreshold).value_or(defaultThreshold)));
    line->addWidget(m_threshold);
    addRow(row);

    m_scrub = new QCheckBox(L("Masquer numéros et courriels avant l'envoi"), this);
    addRow(m_scrub);

    refresh();
    connect(m_enabled, &QCheckBox::clicked, this,
            [](bool on) { SharedDefaults::setBoolean(on, SharedDefaultsKey::learningEnabled); });
    connect(m_threshold, &QSpinBox::valueChanged, this,
            [](int value) { SharedDefaults::setInteger(value, SharedDefaultsKey::learningThreshold); });
    connect(m_scrub, &QCheckBox::clicked, this,
            [](bool on) { SharedDefaults::setBoolean(on, SharedDefaultsKey::learningPrivacyScrub); });
}

void LearningSection::refresh()
{
    m_enabled->setChecked(learningSwitchValue(SharedDefaultsKey::learningEnabled));
    m_scrub->setChecked(learningSwitchValue(SharedDefaultsKey::learningPrivacyScrub));
}

} // namespace tirn

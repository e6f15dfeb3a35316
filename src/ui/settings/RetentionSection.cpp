#include "ui/settings/RetentionSection.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "dictation/RetentionPurge.h"

#include <QComboBox>
#include <QFormLayout>

namespace tirn {

RetentionSection::RetentionSection(ModelContext* context, QWidget* parent)
    : SettingsSection(L("Suppression automatique"), parent), m_context(context)
{
    auto* rows = new QWidget(this);
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_dictations = makePicker(SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays).value_or(0));
    m_notes = makePicker(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0));
    form->addRow(L("Supprimer les dictées après"), m_dictations);
    form->addRow(L("Supprimer les notes après"), m_notes);
    addRow(rows);
    setFooter({L("Les notes marquées d'une étoile sont toujours conservées.")}, FooterStyle::caption);

    // `activated` comes from the user only; each purge reads back the value just written.
    connect(m_dictations, &QComboBox::activated, this, [this](int index) {
        SharedDefaults::setInteger(m_dictations->itemData(index).toLongLong(),
                                   SharedDefaultsKey::dictationRetentionDays);
        if (m_context)
            startDetached(purgeExpired(*m_context));
    });
    connect(m_notes, &QComboBox::activated, this, [this](int index) {
        SharedDefaults::setInteger(m_notes->itemData(index).toLongLong(), SharedDefaultsKey::noteRetentionDays);
        if (m_context)
            purgeExpiredNotes(*m_context);
    });
}

QComboBox* RetentionSection::makePicker(qint64 stored)
{
    auto* picker = new QComboBox(this);
    const std::pair<const char*, qint64> periods[] = {
        {"Jamais", 0}, {"7 jours", 7}, {"30 jours", 30}, {"90 jours", 90}, {"1 an", 365}};
    for (const auto& [label, days] : periods)
        picker->addItem(L(label), days);
    // A stored value no row offers selects none.
    picker->setCurrentIndex(picker->findData(stored));
    return picker;
}

} // namespace tirn

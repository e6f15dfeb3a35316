#include "ui/settings/RetentionSection.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "dictation/RetentionPurge.h"
#include "model/ModelContext.h"
#include "ui/common/DestructiveConfirmation.h"

#include <QComboBox>
#include <QFormLayout>
#include <QMessageBox>

namespace tirn {

namespace {

SharedDefaultsKey keyOf(RetentionTarget target)
{
    return target == RetentionTarget::dictations ? SharedDefaultsKey::dictationRetentionDays
                                                 : SharedDefaultsKey::noteRetentionDays;
}

qint64 storedDays(RetentionTarget target)
{
    return SharedDefaults::integer(keyOf(target)).value_or(0);
}

size_t slotOf(RetentionTarget target)
{
    return target == RetentionTarget::dictations ? 0 : 1;
}

} // namespace

RetentionSection::RetentionSection(ModelContext* context, QWidget* parent)
    : SettingsSection(L("Suppression automatique"), parent), m_context(context)
{
    auto* rows = new QWidget(this);
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_dictations = makePicker(storedDays(RetentionTarget::dictations));
    m_notes = makePicker(storedDays(RetentionTarget::notes));
    form->addRow(L("Supprimer les dictées après"), m_dictations);
    form->addRow(L("Supprimer les notes après"), m_notes);
    addRow(rows);
    setFooter({L("Les notes marquées d'une étoile sont toujours conservées.")}, FooterStyle::caption);

    // `activated` comes from the user only (a click in the list, the wheel, the arrow keys).
    connect(m_dictations, &QComboBox::activated, this,
            [this](int index) { choose(RetentionTarget::dictations, index); });
    connect(m_notes, &QComboBox::activated, this, [this](int index) { choose(RetentionTarget::notes, index); });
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

QComboBox* RetentionSection::picker(RetentionTarget target) const
{
    return target == RetentionTarget::dictations ? m_dictations : m_notes;
}

void RetentionSection::choose(RetentionTarget target, int index)
{
    const quint64 choice = ++m_choices[slotOf(target)];
    const qint64 days = picker(target)->itemData(index).toLongLong();
    // The period in force chosen again: nothing changes, and nothing is purged unasked.
    if (days == storedDays(target))
        return;
    if (days < 1 || !m_context) {
        apply(target, days);
        return;
    }
    // The count runs off the window's thread; the picker shows the choice meanwhile.
    countExpiringLater(m_context->container(), target, days)
        .then(this, [this, target, days, choice](std::optional<qsizetype> count) {
            if (choice == m_choices[slotOf(target)])
                counted(target, days, count);
        });
}

void RetentionSection::counted(RetentionTarget target, qint64 days, std::optional<qsizetype> count)
{
    if (m_confirmation) {
        // One question at a time: a choice made while another is asked about is undone.
        putBack(target);
        return;
    }
    if (count && *count == 0)
        apply(target, days);
    else
        confirm(target, days, count);
}

void RetentionSection::confirm(RetentionTarget target, qint64 days, std::optional<qsizetype> count)
{
    const bool dictations = target == RetentionTarget::dictations;
    const QString period = picker(target)->currentText();
    const QString number = count ? Localization::locale().toString(*count) : QString();
    const QString unknown =
        dictations ? tr("Effacer le texte des anciennes dictées ?") : tr("Supprimer les anciennes notes ?");
    const QString one = dictations ? tr("Effacer le texte d'une dictée ?") : tr("Supprimer une note ?");
    const QString many = dictations ? tr("Effacer le texte de %1 dictées ?") : tr("Supprimer %1 notes ?");
    const QString title = !count ? unknown : *count == 1 ? one : many.arg(number);
    const QString message =
        (dictations ? tr("Le texte et l'audio des dictées qui ont plus de « %1 » sont effacés tout de suite, ici et "
                         "sur tes autres appareils. Les statistiques restent. Revenir à « Jamais » ne les rend pas.")
                    : tr("Les notes sans étoile non modifiées depuis plus de « %1 » sont supprimées tout de suite, "
                         "ici et sur tes autres appareils. Revenir à « Jamais » ne les rend pas."))
            .arg(period);
    const QPointer<RetentionSection> self(this);
    m_confirmation = DestructiveConfirmation::open(
        this, title, message, dictations ? tr("Effacer") : tr("Supprimer"),
        [self, target, days] {
            if (self)
                self->apply(target, days);
        },
        [self, target] {
            if (self)
                self->putBack(target);
        });
    m_confirmation->setObjectName(QStringLiteral("retentionConfirmation"));
}

void RetentionSection::apply(RetentionTarget target, qint64 days)
{
    SharedDefaults::setInteger(days, keyOf(target));
    if (!m_context)
        return;
    // Each purge reads back the value just written.
    if (target == RetentionTarget::dictations)
        startDetached(purgeExpired(*m_context));
    else
        startDetached(purgeExpiredNotes(*m_context));
}

void RetentionSection::putBack(RetentionTarget target)
{
    QComboBox* shown = picker(target);
    shown->setCurrentIndex(shown->findData(storedDays(target)));
}

} // namespace tirn

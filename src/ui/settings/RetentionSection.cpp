/*
 * Lets the user choose after how many days dictations and notes are deleted, and asks before a
 * choice that could delete something. A pick goes through choose, which counts what would expire
 * on another thread, then counted, which decides whether to ask, and confirm, which asks. It ends
 * in apply, which stores the period and starts a purge, or in putBack, which returns the picker to
 * the stored period. Until apply runs the setting is unchanged, so the stored value stays the
 * reference for undoing a choice.
 */
#include "ui/settings/RetentionSection.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "dictation/RetentionPurge.h"
#include "model/store/ModelContext.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/PickerWheelGuard.h"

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

// Absent reads as 0, the value of the "Jamais" row.
qint64 storedDays(RetentionTarget target)
{
    return SharedDefaults::integer(keyOf(target)).value_or(0);
}

// Index into m_choices, which keeps a separate counter for each target.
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

// Puts both pickers back on the stored periods, for values changed elsewhere since they were made.
void RetentionSection::refresh()
{
    // A question on screen keeps its picker on the choice it asks about.
    if (m_confirmation)
        return;
    putBack(RetentionTarget::dictations);
    putBack(RetentionTarget::notes);
}

QComboBox* RetentionSection::makePicker(qint64 stored)
{
    auto* picker = new QComboBox(this);
    // A stray notch would set a period that deletes later, with nobody to ask then.
    PickerWheelGuard::refuseWheel(picker);
    // The number of days travels as the row's data, so rows are found by value and not by
    // position, and the labels can be translated freely.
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

// Sorts a pick by its risk. The same period does nothing, "Jamais" is applied unasked, and a real
// period is counted first. Shorter means deleting sooner than now: 90 to 30 days is shorter, and
// so is "Jamais" to 365, since 0 stands for no deletion; 30 to 90 is not.
void RetentionSection::choose(RetentionTarget target, int index)
{
    // Raised before any return, so even picking the period in force again outdates a count still
    // running.
    const quint64 choice = ++m_choices[slotOf(target)];
    const qint64 days = picker(target)->itemData(index).toLongLong();
    const qint64 inForce = storedDays(target);
    // The period in force chosen again: nothing changes, and nothing is purged unasked.
    if (days == inForce)
        return;
    if (days < 1) {
        apply(target, days);
        return;
    }
    // Never deleting is the longest period of all.
    const bool shorter = inForce < 1 || days < inForce;
    // With no store to count in, the number is unknown, and counted then asks in every case.
    if (!m_context) {
        counted(target, days, std::nullopt, shorter);
        return;
    }
    // The count runs off the window's thread; the picker shows the choice meanwhile.
    countExpiringLater(m_context->container(), target, days)
        .then(this, [this, target, days, choice, shorter](std::optional<qsizetype> count) {
            // Picking 30 days and then 7 before the first count ends gives choices 1 and 2: the
            // answer for 1 no longer matches the counter and is dropped. The counters are
            // separate, so a pick for notes does not cancel one for dictations.
            if (choice == m_choices[slotOf(target)])
                counted(target, days, count, shorter);
        });
}

// Applies without asking only when the count is known to be zero and the period is not shorter.
// From 30 to 90 days with nothing expired goes straight through; from 90 to 30 with nothing
// expired still asks, because items will be deleted earlier from then on. An unknown count is
// treated like a positive one.
void RetentionSection::counted(RetentionTarget target, qint64 days, std::optional<qsizetype> count, bool shorter)
{
    if (m_confirmation) {
        // One question at a time: a choice made while another is asked about is undone.
        putBack(target);
        return;
    }
    // A longer period deletes nothing now, nor later anything the one in force would not have.
    if (count && *count == 0 && !shorter)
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
    const QString later =
        dictations ? tr("Effacer le texte des dictées après « %1 » ?") : tr("Supprimer les notes après « %1 » ?");
    const bool nothingYet = count && *count == 0;
    // An unknown count gives the title without a number, 0 the one naming the period, 1 the
    // singular, and 12 for notes "Supprimer 12 notes ?".
    const QString title = !count ? unknown : nothingYet ? later.arg(period) : *count == 1 ? one : many.arg(number);
    const QString now = dictations
        ? tr("Le texte et l'audio des dictées qui ont plus de « %1 » sont effacés tout de suite, ici et "
             "sur tes autres appareils, puis ceux des suivantes à leur tour, sans autre question. Les "
             "statistiques restent. Revenir à « Jamais » ne les rend pas.")
        : tr("Les notes sans étoile non modifiées depuis plus de « %1 » sont supprimées tout de suite, "
             "ici et sur tes autres appareils, puis les suivantes à leur tour, sans autre question. "
             "Revenir à « Jamais » ne les rend pas.");
    const QString afterwards = dictations
        ? tr("Aucune dictée n'a plus de « %1 » : rien n'est effacé maintenant. Ensuite, le texte et l'audio "
             "de chaque dictée qui atteint cet âge sont effacés sans autre question, ici et sur tes "
             "autres appareils. Les statistiques restent.")
        : tr("Aucune note sans étoile n'est restée sans modification plus de « %1 » : rien n'est supprimé "
             "maintenant. Ensuite, chaque note qui atteint cet âge est supprimée sans autre question, ici "
             "et sur tes autres appareils.");
    // An unknown count leaves nothingYet false, so it gets the warning of immediate deletion, the
    // more cautious of the two texts.
    const QString message = (nothingYet ? afterwards : now).arg(period);
    // The answer comes later, when the section may be gone; both callbacks then find a null
    // pointer and do nothing, so the stored period stays as it was.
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

// The one place here that writes a period. Without a context the setting is still stored, but no
// purge starts. The purge runs detached, so this returns before it has finished.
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
    // setCurrentIndex does not emit activated, so undoing a choice does not start choose again. A
    // stored period with no row, such as 45 days, gives index -1 and an empty picker.
    shown->setCurrentIndex(shown->findData(storedDays(target)));
}

} // namespace tirn

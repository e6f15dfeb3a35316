/*
 * Lays out a form with a mode picker and one recorder for each shortcut name. The picker's items
 * carry the raw value of their mode: a choice goes from there to `primary_shortcut_mode::save`,
 * and `refresh` goes the other way, from `current` to the matching item. The constructor calls
 * `refresh` last, once the items it searches are there.
 */
#include "ui/settings/ShortcutsSection.h"

#include "base/Localization.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/PrimaryShortcutMode.h"
#include "ui/common/ShortcutRecorder.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace tirn {

ShortcutsSection::ShortcutsSection(GlobalShortcuts& shortcuts, QWidget* parent) : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);

    m_behaviour = new QComboBox(this);
    for (const PrimaryShortcutMode mode : primary_shortcut_mode::allCases())
        m_behaviour->addItem(primary_shortcut_mode::label(mode), primary_shortcut_mode::rawValue(mode));
    form->addRow(L("Comportement"), m_behaviour);
    // Only the user's choice is stored: showing the stored value writes nothing.
    connect(m_behaviour, &QComboBox::activated, this, [this](int index) {
        // Data that match no mode give an empty optional, and nothing is saved.
        if (const auto mode = primary_shortcut_mode::fromRawValue(m_behaviour->itemData(index).toString()))
            primary_shortcut_mode::save(*mode);
    });

    // The labels stay plain keys here and go through `L` when their row is added. The order of
    // this table is the order of `recorders()`.
    const std::pair<const char*, QString> rows[] = {
        {"Raccourci principal :", DictationShortcuts::toggleDictation},
        {"Raccourci secondaire (appuyer-pour-parler) :", DictationShortcuts::pushToTalk},
        {"Corriger la sélection :", DictationShortcuts::transformSelection},
    };
    for (const auto& [label, name] : rows) {
        auto* recorder = new ShortcutRecorder(shortcuts, name, this);
        recorder->setTitle(DictationShortcuts::title(name));
        form->addRow(L(label), recorder);
        m_recorders.append(recorder);
    }
    refresh();
}

void ShortcutsSection::refresh()
{
    // `findData` gives -1 when no item holds the stored value, and the picker then shows no
    // selection.
    const int index = m_behaviour->findData(primary_shortcut_mode::rawValue(primary_shortcut_mode::current()));
    m_behaviour->setCurrentIndex(index);
}

} // namespace tirn

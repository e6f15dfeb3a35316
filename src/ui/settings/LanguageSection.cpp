#include "ui/settings/LanguageSection.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "platform/WidgetCenter.h"

#include <QComboBox>
#include <QFormLayout>
#include <QMessageBox>

namespace tirn {

LanguageSection::LanguageSection(QWidget* parent) : SettingsSection(L("Langue"), parent)
{
    auto* rows = new QWidget(this);
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_picker = new QComboBox(rows);
    m_picker->addItem(L("Système"), QStringLiteral("system"));
    m_picker->addItem(QStringLiteral("English"), QStringLiteral("en"));
    m_picker->addItem(QStringLiteral("Français"), QStringLiteral("fr-CA"));
    m_picker->setCurrentIndex(m_picker->findData(Localization::languageChoice()));
    form->addRow(L("Langue de l'app"), m_picker);
    addRow(rows);
    setFooter({L("Prend effet après avoir quitté puis relancé Tirn.")}, FooterStyle::secondary);

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (applyLanguageChoice(m_picker->itemData(index).toString()))
            showRestartAlert();
    });
}

bool LanguageSection::applyLanguageChoice(const QString& choice)
{
    if (choice == Localization::languageChoice())
        return false;
    const SettingsSuite standard = SettingsSuite::standard();
    // The list the next launch takes its language from; none means the system's.
    standard.setStringArray(Localization::languagesKey,
                            choice == QLatin1String("system") ? std::nullopt
                                                              : std::optional<QStringList>(QStringList{choice}));
    standard.setString(Localization::choiceKey, choice);
    SharedDefaults::setString(choice, SharedDefaultsKey::appLanguageChoice);
    WidgetCenter::shared().reloadAllTimelines();
    return true;
}

void LanguageSection::showRestartAlert()
{
    if (m_alert)
        return;
    m_alert =
        new QMessageBox(QMessageBox::Information, L("Langue changée"),
                        L("Quitte puis relance Tirn pour appliquer la nouvelle langue."), QMessageBox::NoButton, this);
    m_alert->setObjectName(QStringLiteral("languageRestartAlert"));
    m_alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->open();
}

} // namespace tirn

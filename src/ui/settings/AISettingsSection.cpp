/*
 * Shows and stores the provider and model used globally and by each listed feature. The stored
 * values are mirrored in m_globalChoice and m_featureChoices, from which the picker labels and
 * menus are drawn. A pick in a menu goes through setGlobalChoice or setFeatureChoice, which
 * updates the mirror, writes the settings and refreshes the labels. The constructor reads only the
 * global pair, so feature rows appear as following it until load runs, which happens when the
 * section is shown.
 */
#include "ui/settings/AISettingsSection.h"

#include "ai/AIModelResolver.h"
#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "model/AIProvider.h"
#include "ui/common/MenuButton.h"
#include "ui/common/ModelChoiceMenu.h"

#include <QFormLayout>
#include <QMenu>
#include <QShowEvent>
#include <QToolButton>

namespace tirn {

namespace {

// A picker's label: the model's name, or nothing when the pair is not one the menu offers.
QString pickerText(const AISettingsSection::Choice& choice)
{
    if (choice.followGlobal)
        return L("Suivre le global");
    const auto provider = ai_provider::fromRawValue(choice.provider);
    // Stored feature pairs are not checked when read, so an unknown provider, or a model outside
    // its provider's list, is caught here and shown as a dash.
    if (!provider || !ai_provider::models(*provider).contains(choice.model))
        return QStringLiteral("—");
    return modelDisplayName(choice.model);
}

} // namespace

// The table drives the form, the reading and the writing. Each id serves as the key of both maps
// and as the start of the picker's object name, as in "postModelPicker", so it must be unique. The
// static list is built once, which keeps references and iterators into it valid between calls.
const QList<AISettingsSection::FeatureRow>& AISettingsSection::featureRows()
{
    using K = SharedDefaultsKey;
    static const QList<FeatureRow> rows{
        {QStringLiteral("post"), QStringLiteral("Amélioration des dictées"), K::aiPostProcessProviderRaw,
         K::aiPostProcessModel},
        {QStringLiteral("notes"), QStringLiteral("Notes et assistant"), K::aiNotesProviderRaw, K::aiNotesModel},
        {QStringLiteral("learning"), QStringLiteral("Apprentissage"), K::aiLearningProviderRaw, K::aiLearningModel},
        {QStringLiteral("categorization"), QStringLiteral("Classification"), K::aiCategorizationProviderRaw,
         K::aiCategorizationModel},
        {QStringLiteral("promptBuilder"), QStringLiteral("Création de prompts"), K::aiPromptBuilderProviderRaw,
         K::aiPromptBuilderModel},
    };
    return rows;
}

AISettingsSection::Choice AISettingsSection::storedGlobalChoice()
{
    const auto raw = SharedDefaults::string(SharedDefaultsKey::globalAIProviderRaw);
    // A missing value and an unrecognised one both end up empty here, and the next step turns
    // either into claude. The result is always a pinned pair, never one that follows the global
    // choice.
    const auto provider = raw ? ai_provider::fromRawValue(*raw) : std::nullopt;
    return Choice::custom(ai_provider::rawValue(provider.value_or(AIProvider::claude)), AIModelResolver::globalModel());
}

AISettingsSection::Choice AISettingsSection::storedFeatureChoice(const FeatureRow& row)
{
    const auto provider = SharedDefaults::string(row.providerKey);
    if (!provider || provider->isEmpty())
        return Choice{true, {}, {}};
    // A missing model becomes an empty string and the provider is kept even if unknown, so that
    // the picker can reveal a pair that is not offered.
    return Choice::custom(*provider, SharedDefaults::string(row.modelKey).value_or(QString()));
}

AISettingsSection::AISettingsSection(QWidget* parent)
    : SettingsSection(L("Intelligence artificielle"), parent), m_globalChoice(storedGlobalChoice())
{
    auto* rows = new QWidget(this);
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_globalPicker = makePicker();
    m_globalPicker->setObjectName(QStringLiteral("globalModelPicker"));
    // QMenu emits this signal before it appears, so the menu can stay empty until then and be
    // filled with the choice current at that moment.
    connect(m_globalPicker->menu(), &QMenu::aboutToShow, this, &AISettingsSection::fillGlobalMenu);
    form->addRow(L("Modèle global"), m_globalPicker);
    for (const FeatureRow& row : featureRows()) {
        QToolButton* picker = makePicker();
        picker->setObjectName(row.id + QStringLiteral("ModelPicker"));
        // The row is captured by copy, and the slot is tied to this section, so it is disconnected
        // when the section is destroyed.
        connect(picker->menu(), &QMenu::aboutToShow, this, [this, row] { fillFeatureMenu(row); });
        m_featurePickers.insert(row.id, picker);
        form->addRow(row.title, picker);
    }
    addRow(rows);
    setFooter({L("Mêmes réglages que tes autres appareils (synchronisés). Le modèle global s'applique partout, sauf "
                 "réglage propre à une fonction.")},
              FooterStyle::secondary);
    // Has to follow the loop, since it looks up the picker of every row.
    showChoices();
}

QToolButton* AISettingsSection::makePicker()
{
    auto* picker = new MenuButton(this);
    // The menu is a child of its button and is deleted with it.
    picker->setMenu(new QMenu(picker));
    return picker;
}

void AISettingsSection::load()
{
    QMap<QString, Choice> features;
    for (const FeatureRow& row : featureRows())
        features.insert(row.id, storedFeatureChoice(row));
    // Replaced before the global choice is set, because setGlobalChoice may refresh the labels at
    // once and would otherwise show the old feature choices.
    m_featureChoices = features;
    setGlobalChoice(storedGlobalChoice());
    // Still needed after setGlobalChoice, which returns without refreshing when the global pair is
    // unchanged although feature choices may have changed.
    showChoices();
}

void AISettingsSection::setGlobalChoice(const Choice& choice)
{
    // Picking the current pair again, or loading one that matches, writes nothing to the shared
    // settings.
    if (choice == m_globalChoice)
        return;
    m_globalChoice = choice;
    // A following choice carries an empty provider and model, which must not overwrite the stored
    // global pair.
    if (!choice.followGlobal) {
        SharedDefaults::setString(choice.provider, SharedDefaultsKey::globalAIProviderRaw);
        SharedDefaults::setString(choice.model, SharedDefaultsKey::globalAIModel);
    }
    showChoices();
}

void AISettingsSection::setFeatureChoice(const QString& id, const Choice& choice)
{
    const auto row =
        std::find_if(featureRows().cbegin(), featureRows().cend(), [&id](const FeatureRow& r) { return r.id == id; });
    // An id outside the table has no settings keys, so the call changes nothing.
    if (row == featureRows().cend())
        return;
    m_featureChoices.insert(id, choice);
    if (choice.followGlobal) {
        // Passes no value for either key, because storedFeatureChoice recognises a following row
        // by its absent or empty provider.
        SharedDefaults::setString(std::nullopt, row->providerKey);
        SharedDefaults::setString(std::nullopt, row->modelKey);
    } else {
        SharedDefaults::setString(choice.provider, row->providerKey);
        SharedDefaults::setString(choice.model, row->modelKey);
    }
    showChoices();
}

void AISettingsSection::showChoices()
{
    // Each picker named by its row and its choice: several of them show the same choice
    // ("Suivre le global"), and a screen reader reads the picker alone.
    const auto show = [](QToolButton* picker, const QString& row, const QString& text) {
        picker->setText(text);
        // Passing both values in a single arg call replaces the markers in one pass, so a "%2"
        // inside the row title would not be taken for a marker.
        picker->setAccessibleName(QStringLiteral("%1 — %2").arg(row, text));
    };
    show(m_globalPicker, L("Modèle global"), pickerText(m_globalChoice));
    for (const FeatureRow& row : featureRows())
        show(m_featurePickers.value(row.id), row.title, pickerText(featureChoice(row.id)));
}

// Rebuilds the menu at each opening: clearing removes the entries of the previous one, which would
// otherwise pile up, and the current pair is passed along with each provider.
void AISettingsSection::fillGlobalMenu()
{
    QMenu* menu = m_globalPicker->menu();
    menu->clear();
    const auto pick = [this](AIProvider provider, const QString& model) {
        setGlobalChoice(Choice::custom(ai_provider::rawValue(provider), model));
    };
    for (AIProvider provider : ModelChoiceMenu::offeredProviders(m_globalChoice.provider))
        ModelChoiceMenu::addProvider(menu, provider, m_globalChoice.provider, m_globalChoice.model, this, pick);
}

void AISettingsSection::fillFeatureMenu(const FeatureRow& row)
{
    QMenu* menu = m_featurePickers.value(row.id)->menu();
    menu->clear();
    const Choice current = featureChoice(row.id);
    // The entries' callbacks run after this method has returned, so they hold their own copy of
    // the id rather than a reference to the row.
    const QString id = row.id;
    ModelChoiceMenu::addEntry(menu, L("Suivre le global"), current.followGlobal, this, [this, id] {
        setFeatureChoice(id, Choice{true, {}, {}});
    });
    const auto pick = [this, id](AIProvider provider, const QString& model) {
        setFeatureChoice(id, Choice::custom(ai_provider::rawValue(provider), model));
    };
    // For a row that follows the global choice, the provider and model passed here are empty
    // strings, not the global pair.
    for (AIProvider provider : ModelChoiceMenu::offeredProviders(current.provider))
        ModelChoiceMenu::addProvider(menu, provider, current.provider, current.model, this, pick);
}

void AISettingsSection::showEvent(QShowEvent* event)
{
    SettingsSection::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the application reads the settings again, which picks up
    // changes made elsewhere while the section was hidden.
    if (!event->spontaneous())
        load();
}

} // namespace tirn

/*
 * Builds the menu that shows and changes one stored choice: the AI provider and model that replace
 * the app's default for selection transforms. `reload` copies the stored pair into two members,
 * and `rebuild` draws the entries from those members and the keys saved in the vault. `select` and
 * `clearOverride` update the store and the members together, then leave the redrawing to the event
 * loop.
 */
#include "ui/common/AIModelOverrideMenu.h"

#include "ai/AIModelResolver.h"
#include "base/KeychainKey.h"
#include "base/Localization.h"
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "platform/OnDeviceLanguageModel.h"
#include "ui/common/ModelChoiceMenu.h"

#include <QTimer>

namespace tirn {

AIModelOverrideMenu::AIModelOverrideMenu(SecretsVault& vault, QWidget* parent)
    : QMenu(L("Modèle IA"), parent), m_vault(&vault)
{
    setObjectName(QStringLiteral("aiModelOverrideMenu"));
    connect(this, &QMenu::aboutToShow, this, &AIModelOverrideMenu::reload);
    // Queued: the set of keys may change while an entry of this menu is being triggered.
    connect(&vault, &SecretsVault::savedKeysChanged, this, &AIModelOverrideMenu::rebuild, Qt::QueuedConnection);
    // Needed before the first opening: `rebuild` also decides whether the menu's own action is
    // visible, and a hidden submenu could not be opened to emit `aboutToShow`.
    reload();
}

// The order of the table is the order in the menu, whatever order the keys were saved in. The
// on-device model needs no key, only to be available, and comes last.
QList<AIProvider> AIModelOverrideMenu::offeredProviders(const SecretsVault& vault)
{
    static const std::pair<KeychainKey, AIProvider> keyed[] = {
        {KeychainKey::anthropicAPIKey, AIProvider::claude},
        {KeychainKey::openAIAPIKey, AIProvider::openai},
        {KeychainKey::geminiAPIKey, AIProvider::gemini},
        {KeychainKey::groqAPIKey, AIProvider::groq},
    };
    QList<AIProvider> offered;
    for (const auto& [key, provider] : keyed) {
        if (vault.savedKeys().contains(key))
            offered.append(provider);
    }
    if (OnDeviceLanguageModel::current().availability() == OnDeviceAvailability::available)
        offered.append(AIProvider::appleIntelligence);
    return offered;
}

void AIModelOverrideMenu::reload()
{
    if (const auto stored = AIModelResolver::selectionTransformOverride()) {
        m_overrideProviderRaw = ai_provider::rawValue(stored->first);
        m_overrideModel = stored->second;
    } else {
        m_overrideProviderRaw.reset();
        m_overrideModel.reset();
    }
    // Called directly and not queued, because the entries must be in place when `aboutToShow`
    // returns.
    rebuild();
}

void AIModelOverrideMenu::select(AIProvider provider, const QString& model)
{
    const QString raw = ai_provider::rawValue(provider);
    SharedDefaults::setString(raw, SharedDefaultsKey::aiSelectionTransformProviderRaw);
    SharedDefaults::setString(model, SharedDefaultsKey::aiSelectionTransformModel);
    // `rebuild` draws from the members without reading the store again, so they have to follow
    // each change made to it.
    m_overrideProviderRaw = raw;
    m_overrideModel = model;
    // Entries are replaced once the triggering one has finished its signal.
    QTimer::singleShot(0, this, &AIModelOverrideMenu::rebuild);
}

void AIModelOverrideMenu::clearOverride()
{
    SharedDefaults::setString(QString(), SharedDefaultsKey::aiSelectionTransformProviderRaw);
    SharedDefaults::setString(QString(), SharedDefaultsKey::aiSelectionTransformModel);
    m_overrideProviderRaw.reset();
    m_overrideModel.reset();
    QTimer::singleShot(0, this, &AIModelOverrideMenu::rebuild);
}

void AIModelOverrideMenu::rebuild()
{
    // Deletes the actions the menu owns. This is why `rebuild` must not run inside the signal of
    // one of its entries.
    clear();
    const QList<AIProvider> offered = m_vault ? offeredProviders(*m_vault) : QList<AIProvider>();
    menuAction()->setVisible(!offered.isEmpty());
    if (offered.isEmpty())
        return;
    ModelChoiceMenu::addEntry(this, L("Défaut de l'app"), !m_overrideProviderRaw, this, [this] { clearOverride(); });
    // If the stored provider is no longer offered, say after its key was removed, no entry stands
    // for it. The choice stays stored all the same, and is matched again once the provider comes
    // back.
    const QString provider = m_overrideProviderRaw.value_or(QString());
    const QString model = m_overrideModel.value_or(QString());
    for (AIProvider each : offered)
        ModelChoiceMenu::addProvider(this, each, provider, model, this,
                                     [this](AIProvider p, const QString& m) { select(p, m); });
}

} // namespace tirn

/*
 * Fills a menu with checkable model entries and decides which providers a picker offers.
 * `addProvider` builds a provider's section out of `addEntry`, which ties each entry to its
 * callback. No state is kept here: the check marks show the choice passed in when the entries are
 * added.
 */
#include "ui/common/ModelChoiceMenu.h"

#include "platform/OnDeviceLanguageModel.h"

#include <QAction>
#include <QMenu>

namespace tirn {

QList<AIProvider> ModelChoiceMenu::offeredProviders(const QString& storedProvider)
{
    const bool onDevice = OnDeviceLanguageModel::current().availability() == OnDeviceAvailability::available
        || storedProvider == ai_provider::rawValue(AIProvider::appleIntelligence);
    QList<AIProvider> offered;
    for (AIProvider provider : ai_provider::allCases())
        if (provider != AIProvider::appleIntelligence || onDevice)
            offered.append(provider);
    return offered;
}

void ModelChoiceMenu::addProvider(QMenu* menu, AIProvider provider, const QString& checkedProvider,
                                  const QString& checkedModel, QObject* context, const Pick& pick)
{
    menu->addSection(ai_provider::displayName(provider));
    const QString raw = ai_provider::rawValue(provider);
    for (const QString& model : ai_provider::models(provider)) {
        // Both must match, so a model name shared by two providers is checked only under the
        // chosen one.
        addEntry(menu, modelDisplayName(model), raw == checkedProvider && model == checkedModel, context,
                 [pick, provider, model] { pick(provider, model); });
    }
}

QAction* ModelChoiceMenu::addEntry(QMenu* menu, const QString& label, bool checked, QObject* context,
                                   const std::function<void()>& trigger)
{
    QAction* action = menu->addAction(label);
    action->setCheckable(true);
    action->setChecked(checked);
    // The connection ends with `context`, so the callback cannot run once that object is
    // destroyed.
    QObject::connect(action, &QAction::triggered, context, [trigger] { trigger(); });
    return action;
}

} // namespace tirn

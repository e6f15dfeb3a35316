#pragma once

#include "model/AIProvider.h"

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QObject;

namespace tirn {

// The entries of a language-model choice in a menu: one section per provider under its
// name, then one checkable entry per model of its catalogue, labelled with the model's
// display name, in catalogue order.
class ModelChoiceMenu {
public:
    using Pick = std::function<void(AIProvider provider, const QString& model)>;

    // The providers a picker lists, in catalogue order. The on-device model is listed only
    // where this computer has one, or when it is the stored choice, so that choice still reads.
    static QList<AIProvider> offeredProviders(const QString& storedProvider);

    // Checks the entry of (`checkedProvider`, `checkedModel`) when the catalogue holds it;
    // `pick` runs, in `context`, when the user triggers an entry.
    static void addProvider(QMenu* menu, AIProvider provider, const QString& checkedProvider,
                            const QString& checkedModel, QObject* context, const Pick& pick);
    // A plain checkable entry (such as "Suivre le global").
    static QAction* addEntry(QMenu* menu, const QString& label, bool checked, QObject* context,
                             const std::function<void()>& trigger);
};

} // namespace tirn

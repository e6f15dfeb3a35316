/*
 * Keeps a menu action's enabled state in step with its view model and passes each trigger to the
 * updater.
 */
#include "ui/update/CheckForUpdatesView.h"

#include "base/Localization.h"
#include "platform/SoftwareUpdater.h"
#include "ui/update/CheckForUpdatesViewModel.h"

#include <QPointer>

namespace tirn {

QString CheckForUpdatesView::title()
{
    return L("Rechercher les mises à jour…");
}

CheckForUpdatesView::CheckForUpdatesView(SoftwareUpdater& updater, QObject* parent)
    : QAction(title(), parent), m_model(new CheckForUpdatesViewModel(updater, this))
{
    setMenuRole(QAction::ApplicationSpecificRole);
    // The model took its first value in its constructor, before this connection existed, so it is
    // read once by hand.
    setEnabled(m_model->canCheckForUpdates());
    connect(m_model, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, &QAction::setEnabled);
    QPointer<SoftwareUpdater> target(&updater);
    connect(this, &QAction::triggered, this, [target] {
        if (target)
            target->checkForUpdates();
    });
}

} // namespace tirn

#include "ui/update/CheckForUpdatesViewModel.h"

#include "base/Observable.h"
#include "platform/SoftwareUpdater.h"

namespace tirn {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(SoftwareUpdater& updater, QObject* parent) : QObject(parent)
{
    // A report from another thread is brought to ours before it is stored.
    connect(&updater, &SoftwareUpdater::canCheckForUpdatesChanged, this, &CheckForUpdatesViewModel::assign,
            Qt::AutoConnection);
    assign(updater.canCheckForUpdates());
}

void CheckForUpdatesViewModel::assign(bool canCheck)
{
    setIfChanged(this, m_canCheckForUpdates, canCheck, &CheckForUpdatesViewModel::canCheckForUpdatesChanged);
}

} // namespace tirn

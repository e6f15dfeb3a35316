/*
 * Turns the settings write status into desktop notifications, one for each spell of refusal by a
 * folder. New refusals and those already standing at construction both go through the same method,
 * which remembers the folders it has told. Each change in the refusals then prunes that memory.
 */
#include "ui/shell/SettingsRefusalAlert.h"

#include "base/DebugLog.h"
#include "base/SettingsWriteStatus.h"
#include "platform/DesktopNotifications.h"
#include "ui/settings/SettingsWriteNotice.h"

namespace tirn {

SettingsRefusalAlert::SettingsRefusalAlert(std::unique_ptr<DesktopNotifications> notifications, QObject* parent)
    : QObject(parent), m_notifications(std::move(notifications))
{
    SettingsWriteStatus& status = SettingsWriteStatus::shared();
    connect(&status, &SettingsWriteStatus::folderRefused, this, &SettingsRefusalAlert::tell);
    // Pruning only removes folders, so it cannot silence a refusal that has not been told yet.
    connect(&status, &SettingsWriteStatus::refusalsChanged, this, &SettingsRefusalAlert::forgetTheFoldersThatTakeThem);
    // What refused them before this run's screens were up.
    for (const SettingsWriteStatus::Refusal& refusal : status.refusals())
        tell(refusal.folder, refusal.problem);
}

SettingsRefusalAlert::~SettingsRefusalAlert() = default;

void SettingsRefusalAlert::tell(const QString& folder, const QString& problem)
{
    // A folder that keeps refusing may be reported repeatedly; only its first report gets past
    // here.
    if (m_told.contains(folder))
        return;
    m_told.insert(folder);
    debugLog(QStringLiteral("APP réglages refusés par %1 (%2) — dit au pied des réglages et des pages, "
                            "notification demandée au bureau")
                 .arg(folder, problem),
             QStringLiteral("APP"));
    m_notifications->notify(SettingsWriteNotice::title(), SettingsWriteNotice::refusalText({folder, problem}));
}

void SettingsRefusalAlert::forgetTheFoldersThatTakeThem()
{
    QSet<QString> refused;
    for (const SettingsWriteStatus::Refusal& refusal : SettingsWriteStatus::shared().refusals())
        refused.insert(refusal.folder);
    // Intersection: with A and B told and only B still refusing, B stays silent and A would be
    // told again.
    m_told &= refused;
}

} // namespace tirn

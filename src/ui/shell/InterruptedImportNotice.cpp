/*
 * The constructor does all the work: a worker takes the mark, then the continuation, on this
 * object's thread, logs the message, records it for the settings and notifies the desktop.
 */
#include "ui/shell/InterruptedImportNotice.h"

#include "backup/InterruptedImportMark.h"
#include "base/DebugLog.h"
#include "base/WorkerPool.h"
#include "platform/DesktopNotifications.h"

#include <QPointer>
#include <QtConcurrent>

namespace tirn {

InterruptedImportNotice::InterruptedImportNotice(std::unique_ptr<DesktopNotifications> notifications, QObject* parent)
    : QObject(parent), m_notifications(std::move(notifications))
{
    QPointer<InterruptedImportNotice> self(this);
    QFuture<std::optional<QString>> taking = QtConcurrent::run(&workerPool(), &InterruptedImportMark::take);
    taking.then(this, [self](const std::optional<QString>& fileName) {
        // No mark, nothing to say.
        if (!fileName)
            return;
        const QString message = InterruptedImportMark::message(*fileName);
        debugLog(QStringLiteral("APP import interrompu au lancement précédent — ") + message, QStringLiteral("APP"));
        InterruptedImportMark::setFoundAtLaunch(message);
        // Only the notification needs this object; the log and the record above do without it.
        if (self)
            self->m_notifications->notify(InterruptedImportMark::title(), message);
    });
}

// Defined here, where `DesktopNotifications` is a complete type, as the `unique_ptr` needs to
// delete it.
InterruptedImportNotice::~InterruptedImportNotice() = default;

} // namespace tirn

#pragma once

#include <QObject>

#include <memory>

namespace tirn {

class DesktopNotifications;

// At launch, says what the marks an earlier run left beside the store tell of the user's data:
// an import of a file that its end undid (nothing of it was imported, `InterruptedImportMark`),
// exports it left unwritten (`UnwrittenExportMark`). The marks are taken on a worker; what
// they tell goes to the log and the desktop, and to the settings' data block for the rest of
// the run (`LaunchFindings`). Main thread.
class LeftMarksNotice : public QObject {
    Q_OBJECT
public:
    explicit LeftMarksNotice(std::unique_ptr<DesktopNotifications> notifications, QObject* parent = nullptr);
    ~LeftMarksNotice() override;

private:
    std::unique_ptr<DesktopNotifications> m_notifications;
};

} // namespace tirn

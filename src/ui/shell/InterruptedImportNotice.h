#pragma once

#include <QObject>

#include <memory>

namespace tirn {

class DesktopNotifications;

// At launch, says what an earlier run's end cut short of an import of a file: the mark it left
// is taken on a worker, and when there was one the desktop says that nothing of that import
// was imported; the settings' import block says it too for the rest of the run
// (`InterruptedImportMark::foundAtLaunch`). Main thread.
class InterruptedImportNotice : public QObject {
    Q_OBJECT
public:
    explicit InterruptedImportNotice(std::unique_ptr<DesktopNotifications> notifications, QObject* parent = nullptr);
    ~InterruptedImportNotice() override;

private:
    std::unique_ptr<DesktopNotifications> m_notifications;
};

} // namespace tirn

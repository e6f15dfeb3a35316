#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace tirn {

class DesktopNotifications;

// Says on the desktop, once each time a folder begins to refuse the settings, that what is set
// is not kept and which folder refuses it, wherever the setting was changed (a window, the
// tray); the settings window and the main window's pages say it as long as it lasts
// (`SettingsWriteNotice`). Main thread.
class SettingsRefusalAlert : public QObject {
    Q_OBJECT
public:
    explicit SettingsRefusalAlert(std::unique_ptr<DesktopNotifications> notifications, QObject* parent = nullptr);
    ~SettingsRefusalAlert() override;

private:
    void tell(const QString& folder, const QString& problem);
    // A folder that takes the settings again is told anew when it next refuses them.
    void forgetTheFoldersThatTakeThem();

    std::unique_ptr<DesktopNotifications> m_notifications;
    QSet<QString> m_told;
};

} // namespace tirn

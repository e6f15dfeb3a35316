#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), under the application's name and icon. Every call is asynchronous with a
// short time-out, so a hung service holds nobody up; while one is on its way, a newer text
// waits for it and only the newest goes next, replacing the one shown (`replaces_id`). The
// body is escaped when the service reads markup, so it shows as written. A service that is
// missing or refuses is logged once. Main thread.
class FreedesktopNotifications : public QObject, public DesktopNotifications {
    Q_OBJECT
public:
    struct Sender {
        QString appName;  // "Tirn"
        QString iconName; // the icon's name in the theme, and the desktop entry's
        QImage icon;      // the shipped icon, sent as pixels; none when null
    };

    explicit FreedesktopNotifications(Sender sender, QDBusConnection bus = QDBusConnection::sessionBus(),
                                      QObject* parent = nullptr);

    void notify(const QString& summary, const QString& body) override;

    // The service's identifier of the notification shown last; 0 before the first.
    uint shownID() const { return m_shownID; }

private:
    struct Text {
        QString summary;
        QString body;
    };
    QCoro::Task<> deliver();
    // Whether the service reads markup in bodies; nothing when it did not answer.
    QCoro::Task<std::optional<bool>> askCapabilities();
    void logOnce(const QString& reason);

    Sender m_sender;
    QDBusConnection m_bus;
    std::optional<Text> m_waiting;
    bool m_delivering = false;
    std::optional<bool> m_readsMarkup;
    uint m_shownID = 0;
    bool m_logged = false;
};

} // namespace tirn

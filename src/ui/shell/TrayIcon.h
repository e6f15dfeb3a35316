#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace tirn {

class TirnMacApp;

// The application's icon in the desktop's tray: a microphone, or a record mark while a
// dictation records. Clicking it opens the main window; a menu, when set, opens on the
// context click. The tray host may start after the application (autostart) or go away and
// come back: the icon follows it for the whole run.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(TirnMacApp* app);
    ~TrayIcon() override;

    // Whether the desktop shows our icon now.
    bool isAvailable() const { return m_available; }
    // Null until a tray host has been seen.
    QSystemTrayIcon* systemTrayIcon() const { return m_icon; }
    void setMenu(QMenu* menu);
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }

public Q_SLOTS:
    // Looks again for a tray host; called when the host's bus name comes or goes or it
    // announces a host, and every few seconds while no host is on the bus (trays of the
    // older kind announce themselves on X11 only).
    void recheck();

public:

    // The bus name of the desktops' StatusNotifierItem host.
    static QString watcherService();

Q_SIGNALS:
    void availabilityChanged(bool available);

private:
    void createIcon();
    void applyIcon();

    TirnMacApp* m_app;
    QSystemTrayIcon* m_icon = nullptr;
    QPointer<QMenu> m_menu;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_x11Poll;
    bool m_available = false;
    bool m_recording = false;
};

} // namespace tirn

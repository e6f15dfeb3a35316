#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace tirn {

class TirnApp;

// The application's icon in the desktop's tray: a microphone, or a record mark while a
// dictation records. Clicking it opens the main window; a menu, when set, opens on the
// context click. The tray host may start after the application (autostart) or go away and
// come back: the icon follows it for the whole run.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(TirnApp* app);
    ~TrayIcon() override;

    // Whether the desktop shows our icon now.
    bool isAvailable() const { return m_available; }
    // Null until a tray host has been seen.
    QSystemTrayIcon* systemTrayIcon() const { return m_icon; }
    void setMenu(QMenu* menu);
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    // Whether the tray host draws the menu from what it is sent (a StatusNotifierItem host),
    // rather than the menu being drawn here: it knows neither our menus' rules nor tool tips.
    bool hostDrawsTheMenu() const { return m_statusNotifier; }

public Q_SLOTS:
    // Looks again for a tray host; called when the watcher's bus name comes or goes or it
    // announces that a host registered or left, and every few seconds while no host is
    // there (trays of the older kind announce themselves on X11 only). The watcher's answer
    // comes later: `availabilityChanged` tells.
    void recheck();

public:
    // The bus name of the desktops' StatusNotifierItem host.
    static QString watcherService();

Q_SIGNALS:
    void availabilityChanged(bool available);
    void hostDrawsTheMenuChanged(bool hostDraws);

private:
    // Follows what the last look found: a StatusNotifierItem host, or else a tray of the older kind.
    void apply(bool statusNotifier);
    void createIcon();
    void applyIcon();

    TirnApp* m_app;
    QSystemTrayIcon* m_icon = nullptr;
    QPointer<QMenu> m_menu;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_x11Poll;
    quint64 m_checkGeneration = 0;
    bool m_available = false;
    bool m_statusNotifier = false;
    bool m_recording = false;
};

} // namespace tirn

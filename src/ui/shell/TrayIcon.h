#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace tirn {

class TirnMacApp;

// The application's icon in the desktop's tray: a microphone, or a record mark while a
// dictation records. Clicking it opens the main window; a menu, when set, opens on the
// context click.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(TirnMacApp* app);
    ~TrayIcon() override;

    // Whether the desktop shows tray icons at all.
    bool isAvailable() const;
    QSystemTrayIcon* systemTrayIcon() const { return m_icon; }
    void setMenu(QMenu* menu);
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }

private:
    QSystemTrayIcon* m_icon = nullptr;
    bool m_recording = false;
};

} // namespace tirn

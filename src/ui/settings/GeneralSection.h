#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;

namespace tirn {

// How a dictation feels on this computer: starting at login, the start and end sounds,
// pausing the music, where the recording overlay stands and which microphone records. Each
// control writes its setting the moment it changes; the dictation reads it at its next use.
// The login switch's entry is read and written off the window's thread, in the order asked,
// and the switch shows what the session will do once that is known. Main thread.
class GeneralSection : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* soundsKey = "tirn.mac.sounds";
    static constexpr const char* pauseMediaKey = "tirn.mac.pauseMedia";
    static constexpr const char* inputDeviceKey = "tirn.mac.inputDeviceID";

    explicit GeneralSection(QWidget* parent = nullptr);

    // Reads the stored values and the microphones the system lists now.
    void refresh();

    QCheckBox* launchAtLoginSwitch() const { return m_launch; }
    QCheckBox* soundsSwitch() const { return m_sounds; }
    QCheckBox* mediaPauseSwitch() const { return m_pauseMedia; }
    QComboBox* overlayPicker() const { return m_overlay; }
    QComboBox* microphonePicker() const { return m_microphone; }

private:
    void showStoredValues();
    void listMicrophones();
    // Runs `change` (a write of the entry, or nothing) then reads the entry again, off the
    // window's thread; the switch shows the answer unless it was asked again meanwhile.
    void showLaunchAtLogin(std::function<void()> change);

    QCheckBox* m_launch = nullptr;
    QCheckBox* m_sounds = nullptr;
    QCheckBox* m_pauseMedia = nullptr;
    QComboBox* m_overlay = nullptr;
    QComboBox* m_microphone = nullptr;
    quint64 m_launchAsked = 0;
};

} // namespace tirn

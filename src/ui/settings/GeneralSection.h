#pragma once

#include "platform/AudioInput.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;

namespace tirn {

// How a dictation feels on this computer: starting at login, the start and end sounds,
// pausing the music, where the recording overlay stands and which microphone records. Each
// control writes its setting the moment it changes; the dictation reads it at its next use.
// The login switch's entry is read and written off the window's thread, in the order asked,
// and the switch shows what the session will do once that is known. The microphones are listed
// off the window's thread too: the picker takes a choice once the system has said which there
// are, and a list that comes while the picker is open waits for it to close. Main thread.
class GeneralSection : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* soundsKey = "tirn.mac.sounds";
    static constexpr const char* pauseMediaKey = "tirn.mac.pauseMedia";
    static constexpr const char* inputDeviceKey = "tirn.mac.inputDeviceID";

    explicit GeneralSection(QWidget* parent = nullptr);

    // Reads the stored values, and asks the system which microphones there are now.
    void refresh();

    QCheckBox* launchAtLoginSwitch() const { return m_launch; }
    QCheckBox* soundsSwitch() const { return m_sounds; }
    QCheckBox* mediaPauseSwitch() const { return m_pauseMedia; }
    QComboBox* overlayPicker() const { return m_overlay; }
    QComboBox* microphonePicker() const { return m_microphone; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStoredValues();
    void listMicrophones();
    // Puts the last list asked in the picker unless its popup is open, with the stored choice
    // selected; rows stay as they are when the list did not change.
    void showMicrophones();
    void selectStoredMicrophone();
    // Runs `change` (a write of the entry, or nothing) then reads the entry again, off the
    // window's thread; the switch shows the answer unless it was asked again meanwhile.
    void showLaunchAtLogin(std::function<void()> change);

    QCheckBox* m_launch = nullptr;
    QCheckBox* m_sounds = nullptr;
    QCheckBox* m_pauseMedia = nullptr;
    QComboBox* m_overlay = nullptr;
    QComboBox* m_microphone = nullptr;
    quint64 m_launchAsked = 0;
    quint64 m_microphonesAsked = 0;
    std::optional<AudioInput::DeviceList> m_listed; // answered, not shown yet
};

} // namespace tirn

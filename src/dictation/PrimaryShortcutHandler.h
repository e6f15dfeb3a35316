#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class DictationControls;
class KeyGrabber;
class AppModeTriggers;

// Something that finishes once; others may wait for it, before or after.
class TaskCompletion : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    void finish();
    // Returns at once when already finished.
    static QCoro::Task<> wait(std::shared_ptr<TaskCompletion> completion);

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
};

// Turns presses and releases of the dictation shortcuts into starts, stops and cancels of the
// dictation controller: toggle, push-to-talk or hybrid reading of the primary shortcut, the
// secondary push-to-talk shortcut, a cooldown between starts, and the interruption window
// (another key pressed within the first second while the shortcut is held cancels the start).
// Every action on the controller runs in a main-thread task of its own. Main thread.
class PrimaryShortcutHandler : public QObject {
    Q_OBJECT
public:
    // Seconds of a monotonic clock.
    using Uptime = std::function<double()>;

    PrimaryShortcutHandler(AppModeTriggers& triggers, KeyGrabber& keyWatch, Uptime uptime = systemUptime,
                           QObject* parent = nullptr);
    ~PrimaryShortcutHandler() override;

    static PrimaryShortcutHandler& shared();
    static double systemUptime();

    // Set by the application's start-up (again when its main window is shown); every action
    // does nothing while it is absent. A press of the primary shortcut made before the first
    // controller was given (the launch grabs the keys before it builds the controller) is taken
    // up as soon as it is: the user's first press starts the first dictation.
    DictationControls* dictation() const { return m_dictation; }
    void setDictation(DictationControls* dictation);

    double hybridThreshold = 0.5;
    double cooldown = 0.5;
    double interruptionWindow = 1.0;

    void keyDown();
    void keyUp();
    void pushToTalkDown();
    void pushToTalkUp();

    void startIfAllowed();
    void armInterruption();
    void removeInterruptionMonitors();

    // Starts or stops by the controller's state at the moment it runs.
    static QCoro::Task<> toggle(QPointer<PrimaryShortcutHandler> handler);

    bool isPressed() const { return m_isPressed; }
    bool pttPressed() const { return m_pttPressed; }
    bool interruptionArmed() const { return m_interruptionArmed; }
    std::shared_ptr<TaskCompletion> startTask() const { return m_startTask; }
    // An accepted start has not finished yet (the microphone may take seconds to open).
    bool startPending() const { return m_startTask && !m_startTask->isFinished(); }

private:
    void startStopTask();
    void interruptionKeyDown();
    // A press before any controller: none, held, or already let go of.
    enum class EarlyPress { none, held, released };

    AppModeTriggers& m_triggers;
    KeyGrabber& m_keyWatch;
    Uptime m_uptime;
    DictationControls* m_dictation = nullptr;
    bool m_dictationGiven = false;
    EarlyPress m_earlyPress = EarlyPress::none;
    std::optional<double> m_pressStart;
    bool m_isPressed = false;
    bool m_pttPressed = false;
    double m_lastStart = 0;
    std::shared_ptr<TaskCompletion> m_startTask;
    bool m_interruptionArmed = false;
    double m_interruptionDeadline = 0;
    // The window is closed after its second even when no key comes, so nothing is watched longer.
    QTimer m_interruptionTimer;
};

} // namespace tirn

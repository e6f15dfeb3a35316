#pragma once

#include "phonelink/HelperDesktop.h"
#include "phonelink/HelperProtocol.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tirn {

class UserInputMonitor;

// The one live-typing session of the computer: a phone's growing transcript typed at the
// cursor edit by edit, stopped the moment the user types, clicks or switches application.
// Main thread; no disk or network. Never erases more than it typed itself in the session,
// whatever counts the phone sends, and only while what it typed is still the last thing the
// program sent: anything else posted meanwhile (another phone's dictation, a dictation of
// the computer's own, another phone's live typing) ends the session, and its final text then
// only goes to the clipboard, since what it typed live is already in the window.
class HelperLiveTyping : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds watchdogDelay{185000};

    using MonitorFactory = std::function<std::unique_ptr<UserInputMonitor>()>;
    HelperLiveTyping(std::function<bool()> autoPaste, MonitorFactory monitors, QObject* parent = nullptr);
    ~HelperLiveTyping() override;

    void setDesktop(HelperDesktop desktop) { m_desktop = HelperDesktop::completed(std::move(desktop)); }
    const HelperDesktop& desktop() const { return m_desktop; }

    const std::optional<HelperProtocol::LiveSessionState>& liveSession() const { return m_session; }
    const std::optional<QString>& liveDeviceID() const { return m_deviceID; }
    const std::optional<qint64>& liveTargetPID() const { return m_targetPID; }
    bool monitorsInstalled() const { return m_monitor != nullptr; }
    // The session when this phone owns it.
    std::optional<HelperProtocol::LiveSessionState> sessionOf(const QString& deviceID) const;
    // Characters typed here in the session and not erased since: the most an erase may take.
    qint64 erasable() const { return m_erasable; }

    bool canTypeLive() const;
    void checkLiveTargetApp();
    // Ends the session (nothing erased) when keystrokes of another sender reached the windows
    // since the session's own last typing.
    void checkNothingElseSent();
    // Whether the phone's session `liveID` ended, with characters typed, because something else
    // reached the window after them; the last such session of each phone is kept until its
    // final text is taken.
    bool wasInterrupted(const QString& deviceID, const std::optional<QString>& liveID) const;
    void forgetInterrupted(const QString& deviceID);
    void endLiveSession();
    void endLiveSessionIfNamed(const std::optional<QString>& liveID, const QString& deviceID);
    // Erases what the session typed (bounded by what was typed here). False when posting failed.
    bool eraseTyped(qint64 typedCount);

    // The reply to an authenticated, fresh live push.
    HelperProtocol::Message handle(const QString& deviceID, const HelperProtocol::LivePushPayload& push);

    void installLiveMonitors();
    void removeLiveMonitors();
    void armLiveWatchdog();
    // How often the watchdog compares the clock with its deadline.
    void setWatchdogTick(std::chrono::milliseconds tick);
    void liveWatchdogFired();
    // A press seen by the monitors; `syntheticSource` when it came from the synthetic-key device.
    void userInterruptedLive(const QString& label, bool keyboard, bool syntheticSource);

Q_SIGNALS:
    void liveSessionChanged();

private:
    void setSession(std::optional<HelperProtocol::LiveSessionState> session);
    // The open session, with what it typed, ends because something else is to reach the window.
    void endInterrupted();
    void abandon(const QString& why);
    bool typeTracked(qint64 backspaces, const QString& text);
    HelperProtocol::Message start(const QString& deviceID, const HelperProtocol::LivePushPayload& push);
    HelperProtocol::Message apply(const HelperProtocol::LivePushPayload& push);

    std::function<bool()> m_autoPaste;
    MonitorFactory m_makeMonitor;
    HelperDesktop m_desktop = HelperDesktop::completed({});
    std::optional<HelperProtocol::LiveSessionState> m_session;
    std::optional<QString> m_deviceID;
    std::optional<qint64> m_targetPID;
    std::unique_ptr<UserInputMonitor> m_monitor;
    QTimer m_watchdog;
    std::optional<QDateTime> m_watchdogDeadline;
    qint64 m_erasable = 0;
    // The keystrokes sent in all right after the session's own last typing (or its opening).
    qint64 m_sentAfterOwn = 0;
    // Per phone, the live session that something else interrupted after it had typed.
    QHash<QString, QString> m_interrupted;
};

} // namespace tirn

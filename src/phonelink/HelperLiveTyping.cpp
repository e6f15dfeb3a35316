/*
 * Types a phone's dictation into the window in front as it arrives, and gives up when something
 * else touches that window. handle has a message validated, then starts, applies or ends the
 * single session; input monitors, the process in front and the keystroke count tell when the
 * window is no longer the session's own. An abandoned session stays in place, so that its final
 * text can still be matched to it, whereas ending one clears it with its monitors and watchdog.
 * Two counts run side by side: typedCount follows the phone's figures, m_erasable the characters
 * typed here.
 */
#include "phonelink/HelperLiveTyping.h"

#include "base/Clock.h"
#include "base/SystemLog.h"
#include "platform/SyntheticKeyEvents.h"
#include "platform/UserInputMonitor.h"

#include <QPointer>

namespace tirn {

using HelperProtocol::LiveDecision;
using HelperProtocol::LivePushPayload;
using HelperProtocol::LiveSessionState;
using HelperProtocol::Message;

namespace {
Message ok()
{
    Message m;
    m.type = QStringLiteral("ok");
    return m;
}

const char* yesNo(bool value)
{
    return value ? "oui" : "NON";
}
} // namespace

HelperLiveTyping::HelperLiveTyping(std::function<bool()> autoPaste, MonitorFactory monitors, QObject* parent)
    : QObject(parent), m_autoPaste(std::move(autoPaste)), m_makeMonitor(std::move(monitors))
{
    // The deadline is read from the clock at each tick, so that a clock set by hand moves it.
    m_watchdog.setInterval(std::chrono::seconds(1));
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_watchdogDeadline && Clock::now() >= *m_watchdogDeadline)
            liveWatchdogFired();
    });
}

HelperLiveTyping::~HelperLiveTyping() = default;

std::optional<LiveSessionState> HelperLiveTyping::sessionOf(const QString& deviceID) const
{
    // One session exists at a time: another phone's id gets nothing, even while a session is open.
    if (m_deviceID == deviceID)
        return m_session;
    return std::nullopt;
}

bool HelperLiveTyping::canTypeLive() const
{
    return m_autoPaste() && m_desktop.isTrusted() && m_monitor != nullptr;
}

void HelperLiveTyping::setSession(std::optional<LiveSessionState> session)
{
    // An equal state returns early, so that the signal marks a real change.
    if (session == m_session)
        return;
    m_session = std::move(session);
    Q_EMIT liveSessionChanged();
}

void HelperLiveTyping::abandon(const QString& why)
{
    // Needs an open session: the callers test m_session first. The changed copy goes through
    // setSession so that the signal is emitted.
    LiveSessionState session = *m_session;
    session.abandoned = true;
    setSession(session);
    systemLog(QStringLiteral("TirnHelper: fil de l'eau abandonné — ") + why);
}

void HelperLiveTyping::checkLiveTargetApp()
{
    if (!m_session || m_session->abandoned)
        return;
    // Two empty values compare equal, so a desktop that told no front process at the start and
    // tells none now does not cause an abandon.
    if (m_desktop.frontmostProcess() != m_targetPID)
        abandon(QStringLiteral("l'application active a changé"));
}

void HelperLiveTyping::checkNothingElseSent()
{
    // An abandoned session keeps its rule: its final text goes to the clipboard.
    if (!m_session || m_session->abandoned || m_desktop.keystrokesSent() == m_sentAfterOwn)
        return;
    systemLog(QStringLiteral("TirnHelper: fil de l'eau terminé — un autre texte est arrivé dans la fenêtre, "
                             "rien n'est effacé"));
    endInterrupted();
}

void HelperLiveTyping::endInterrupted()
{
    // Noted before endLiveSession clears these fields, and only while characters of the session
    // are still in the window; with m_erasable at 0, a later paste repeats nothing.
    if (m_session && m_deviceID && m_erasable > 0)
        m_interrupted.insert(*m_deviceID, m_session->liveID);
    endLiveSession();
}

bool HelperLiveTyping::wasInterrupted(const QString& deviceID, const std::optional<QString>& liveID) const
{
    const auto it = m_interrupted.constFind(deviceID);
    return liveID && it != m_interrupted.constEnd() && *it == *liveID;
}

void HelperLiveTyping::forgetInterrupted(const QString& deviceID)
{
    m_interrupted.remove(deviceID);
}

void HelperLiveTyping::endLiveSession()
{
    setSession(std::nullopt);
    m_deviceID.reset();
    m_watchdog.stop();
    m_watchdogDeadline.reset();
    m_erasable = 0;
    removeLiveMonitors();
}

void HelperLiveTyping::endLiveSessionIfNamed(const std::optional<QString>& liveID, const QString& deviceID)
{
    // A late message about an older session must not close the one now open, so both the device
    // and the id have to match.
    if (liveID && m_deviceID == deviceID && m_session && m_session->liveID == *liveID)
        endLiveSession();
}

bool HelperLiveTyping::typeTracked(qint64 backspaces, const QString& text)
{
    // What was in the window before the session is never ours to erase.
    const qint64 erase = std::clamp<qint64>(backspaces, 0, m_erasable);
    // With 4 erasable characters, a request for 6 backspaces and the text "abc" sends 4 backspaces
    // and leaves 3 erasable.
    const bool typed = m_desktop.type(int(erase), text);
    // Taken even when typing failed: keys that went before the failure are the session's own, not
    // another writer's.
    m_sentAfterOwn = m_desktop.keystrokesSent();
    if (typed)
        m_erasable = m_erasable - erase + text.toUcs4().size();
    return typed;
}

bool HelperLiveTyping::eraseTyped(qint64 typedCount)
{
    return typeTracked(typedCount, QString());
}

Message HelperLiveTyping::handle(const QString& deviceID, const LivePushPayload& push)
{
    checkLiveTargetApp();
    checkNothingElseSent();
    const std::optional<LiveSessionState> session = sessionOf(deviceID);
    const bool isStart = push.begin.value_or(false) && push.seq == 0;
    // The monitor is created in start, so an opening message cannot be asked for one yet.
    const bool ready = isStart ? m_autoPaste() && m_desktop.isTrusted() : canTypeLive();
    const LiveDecision decision = HelperProtocol::validateLivePush(session, push, ready, Clock::now());
    switch (decision.kind) {
    case LiveDecision::Kind::start:
        return start(deviceID, push);
    case LiveDecision::Kind::apply:
        return apply(push);
    case LiveDecision::Kind::end:
        // canTypeLive needs the monitor, so the erasing comes before endLiveSession, which removes
        // it. The text of an abandoned session stays, since the cursor may be elsewhere.
        if (m_session && !m_session->abandoned && m_session->typedCount >= 1 && canTypeLive()) {
            const qint64 typed = m_session->typedCount;
            eraseTyped(typed);
            systemLog(QStringLiteral("TirnHelper: fil de l'eau annulé — %1 caractères retirés").arg(typed));
        }
        endLiveSession();
        return ok();
    case LiveDecision::Kind::refuse:
        break;
    }
    systemLog(QStringLiteral("TirnHelper: fil de l'eau — message refusé (%1)").arg(decision.reason));
    return Message::error(decision.reason);
}

Message HelperLiveTyping::start(const QString& deviceID, const LivePushPayload& push)
{
    // The session open until now gives way: this one's typing will follow what it typed.
    endInterrupted();
    // Installed before the check, because canTypeLive wants a monitor. On refusal it is taken down
    // again, but the previous session has already ended.
    installLiveMonitors();
    if (!canTypeLive()) {
        systemLog(QStringLiteral(
                      "TirnHelper: fil de l'eau refusé — collage au curseur=%1, accessibilité=%2, moniteur global=%3")
                      .arg(QLatin1String(yesNo(m_autoPaste())), QLatin1String(yesNo(m_desktop.isTrusted())),
                           QLatin1String(yesNo(m_monitor != nullptr))));
        removeLiveMonitors();
        return Message::error(QStringLiteral("liveDisabled"));
    }
    m_deviceID = deviceID;
    m_erasable = 0;
    // The count starts from here, so that keystrokes posted before the session do not look like an
    // intrusion.
    m_sentAfterOwn = m_desktop.keystrokesSent();
    // The opening message has number 0 and types nothing here, so number 1 is expected next.
    setSession(LiveSessionState{push.liveID, 1, 0, false, Clock::now()});
    armLiveWatchdog();
    systemLog(
        QStringLiteral("TirnHelper: fil de l'eau ouvert (session %1)").arg(HelperProtocol::loggable(push.liveID)));
    return ok();
}

Message HelperLiveTyping::apply(const LivePushPayload& push)
{
    if (!m_session)
        return Message::error(QStringLiteral("liveEnded"));
    LiveSessionState session = *m_session;
    if (!typeTracked(push.deleteCount, push.insert)) {
        // Marked rather than ended, so that deliverPush still finds the session and can keep its
        // final text on the clipboard.
        session.abandoned = true;
        setSession(session);
        return Message::error(QStringLiteral("liveDisabled"));
    }
    // With 10 typed, 3 deleted and 5 inserted, typedCount becomes 12, the figure that the final
    // push's unchanged count is compared with.
    session.typedCount = session.typedCount - push.deleteCount + push.insertCount;
    session.nextSeq = push.seq + 1;
    session.lastActivity = Clock::now();
    setSession(session);
    armLiveWatchdog();
    return ok();
}

void HelperLiveTyping::installLiveMonitors()
{
    removeLiveMonitors();
    // Read after removeLiveMonitors, which clears it; checkLiveTargetApp later compares the front
    // process with this one.
    m_targetPID = m_desktop.frontmostProcess();
    std::unique_ptr<UserInputMonitor> monitor = m_makeMonitor ? m_makeMonitor() : nullptr;
    // m_monitor stays null here, which makes canTypeLive false and start refuse.
    if (!monitor || !monitor->isWatching())
        return;
    // It sees the presses posted from now on, and only those.
    SyntheticKeyEvents::watchStarted();
    const QPointer<HelperLiveTyping> self(this);
    // Judged after the monitor's own handling returns, like every other main-thread event.
    connect(monitor.get(), &UserInputMonitor::keyPressed, this, [self](bool syntheticSource) {
        QMetaObject::invokeMethod(
            self,
            [self, syntheticSource] {
                if (self)
                    self->userInterruptedLive(QStringLiteral("frappe"), true, syntheticSource);
            },
            Qt::QueuedConnection);
    });
    connect(monitor.get(), &UserInputMonitor::buttonPressed, this, [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->userInterruptedLive(QStringLiteral("clic"), false, false);
            },
            Qt::QueuedConnection);
    });
    m_monitor = std::move(monitor);
}

void HelperLiveTyping::removeLiveMonitors()
{
    m_monitor.reset();
    m_targetPID.reset();
}

void HelperLiveTyping::armLiveWatchdog()
{
    // Set again at the start and after an applied edit, so the delay runs from the last of these.
    m_watchdogDeadline = Clock::now().addMSecs(watchdogDelay.count());
    m_watchdog.start();
}

void HelperLiveTyping::setWatchdogTick(std::chrono::milliseconds tick)
{
    // Changes how often the deadline is looked at, not the deadline itself.
    m_watchdog.setInterval(tick);
}

void HelperLiveTyping::liveWatchdogFired()
{
    m_watchdog.stop();
    m_watchdogDeadline.reset();
    if (!m_session)
        return;
    systemLog(QStringLiteral("TirnHelper: fil de l'eau — session sans nouvelles, fermée (rien n'est effacé)"));
    endLiveSession();
}

void HelperLiveTyping::userInterruptedLive(const QString& label, bool keyboard, bool syntheticSource)
{
    // The call was queued, so the session may have ended since the event.
    if (!m_session || m_session->abandoned)
        return;
    // Synthetic keystrokes carry no mark of their author: one from the synthetic device is
    // ours only while our own presses are still expected. Clicks are never ours.
    if (keyboard && syntheticSource && SyntheticKeyEvents::claimEvent(false, Clock::now()))
        return;
    abandon(label + QStringLiteral(" de l'utilisateur"));
}

} // namespace tirn

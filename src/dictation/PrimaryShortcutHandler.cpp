#include "dictation/PrimaryShortcutHandler.h"

#include "base/DebugLog.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationControls.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/PrimaryShortcutMode.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyGrabber.h"

#include <chrono>
#include <utility>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

QCoro::Task<> runStartTask(QPointer<PrimaryShortcutHandler> handler, std::shared_ptr<TaskCompletion> completion)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await PrimaryShortcutHandler::toggle(handler);
    completion->finish();
}

// A quick release never overtakes its own start: the stop waits for the start task first.
QCoro::Task<> runStopTask(QPointer<PrimaryShortcutHandler> handler, std::shared_ptr<TaskCompletion> start)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await TaskCompletion::wait(start);
    if (!handler || !handler->dictation() || handler->dictation()->state() != RecordingState::recording)
        co_return;
    co_await PrimaryShortcutHandler::toggle(handler);
}

QCoro::Task<> runInterruptionCancel(QPointer<PrimaryShortcutHandler> handler, std::shared_ptr<TaskCompletion> start)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await TaskCompletion::wait(start);
    if (handler && handler->dictation() && handler->dictation()->state() == RecordingState::recording)
        handler->dictation()->cancel();
}

} // namespace

void TaskCompletion::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
}

QCoro::Task<> TaskCompletion::wait(std::shared_ptr<TaskCompletion> completion)
{
    if (!completion || completion->isFinished())
        co_return;
    co_await qCoro(completion.get(), &TaskCompletion::finished);
}

PrimaryShortcutHandler::PrimaryShortcutHandler(AppModeTriggers& triggers, KeyGrabber& keyWatch, Uptime uptime,
                                               QObject* parent)
    : QObject(parent), m_triggers(triggers), m_keyWatch(keyWatch), m_uptime(std::move(uptime))
{
    connect(&m_keyWatch, &KeyGrabber::otherKeyPressed, this, [this] {
        if (!m_interruptionArmed)
            return;
        QMetaObject::invokeMethod(this, &PrimaryShortcutHandler::interruptionKeyDown, Qt::QueuedConnection);
    });
    m_interruptionTimer.setSingleShot(true);
    connect(&m_interruptionTimer, &QTimer::timeout, this, &PrimaryShortcutHandler::removeInterruptionMonitors);
}

PrimaryShortcutHandler::~PrimaryShortcutHandler()
{
    if (m_interruptionArmed)
        m_keyWatch.setKeyPressWatch(false);
}

PrimaryShortcutHandler& PrimaryShortcutHandler::shared()
{
    static PrimaryShortcutHandler* instance =
        new PrimaryShortcutHandler(AppModeTriggers::shared(), GlobalShortcuts::shared().grabber());
    return *instance;
}

void PrimaryShortcutHandler::setDictation(DictationControls* dictation)
{
    m_dictation = dictation;
    if (!dictation || std::exchange(m_dictationGiven, true))
        return;
    const EarlyPress early = std::exchange(m_earlyPress, EarlyPress::none);
    if (early == EarlyPress::none)
        return;
    debugLog(QStringLiteral("Raccourci : appui pendant le démarrage → pris comme un départ"), QStringLiteral("FLOW"));
    keyDown();
    if (early == EarlyPress::released)
        keyUp();
}

double PrimaryShortcutHandler::systemUptime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QCoro::Task<> PrimaryShortcutHandler::toggle(QPointer<PrimaryShortcutHandler> handler)
{
    if (!handler || !handler->m_dictation)
        co_return;
    DictationControls* dictation = handler->m_dictation;
    switch (dictation->state()) {
    case RecordingState::recording:
        co_await dictation->stop();
        break;
    case RecordingState::idle:
    case RecordingState::finished:
        co_await dictation->startFromHotkey();
        break;
    case RecordingState::preparing:
    case RecordingState::transcribing:
    case RecordingState::enhancing:
        dictation->answerBusyPress();
        break;
    }
}

void PrimaryShortcutHandler::startIfAllowed()
{
    if (!m_dictation)
        return;
    // An earlier dictation still transcribing (or waiting for the user's consent): the user
    // hears and reads it at once, rather than speak into a press that started nothing.
    if (isFinishing(m_dictation->state())) {
        m_dictation->answerBusyPress();
        return;
    }
    // Other refusals are silent: a recording under way (its own shortcut stops it), a start
    // still opening the microphone, or a start too soon.
    if (!isIdleOrFinished(m_dictation->state()) || startPending())
        return;
    const double now = m_uptime();
    if (now - m_lastStart < cooldown)
        return;
    m_lastStart = now;
    m_triggers.applyForFrontmostApp();
    auto completion = std::make_shared<TaskCompletion>();
    m_startTask = completion;
    runStartTask(QPointer<PrimaryShortcutHandler>(this), completion);
    armInterruption();
}

void PrimaryShortcutHandler::startStopTask()
{
    runStopTask(QPointer<PrimaryShortcutHandler>(this), m_startTask);
}

void PrimaryShortcutHandler::keyDown()
{
    if (!m_dictation && !m_dictationGiven) {
        m_earlyPress = EarlyPress::held;
        return;
    }
    if (!m_dictation || m_isPressed)
        return;
    m_isPressed = true;
    m_pressStart = m_uptime();
    if (primary_shortcut_mode::current() == PrimaryShortcutMode::pushToTalk) {
        startIfAllowed();
        return;
    }
    // A start still opening the microphone (slow on a busy or cold launch) is under way: this
    // press is its stop, once it has started, never a second start.
    if (m_dictation->state() == RecordingState::recording || startPending())
        startStopTask();
    else
        startIfAllowed();
}

void PrimaryShortcutHandler::keyUp()
{
    if (!m_dictation && !m_dictationGiven) {
        if (m_earlyPress == EarlyPress::held)
            m_earlyPress = EarlyPress::released;
        return;
    }
    m_isPressed = false;
    removeInterruptionMonitors();
    // The key events' own times tell the hold as the user made it: a launch or a warm-up that
    // keeps this thread busy must not make a tap look like a hold (which would end at once
    // the dictation that the tap has just started).
    const std::optional<double> measured = m_keyWatch.heldSeconds(DictationShortcuts::toggleDictation);
    const bool held =
        measured ? *measured >= hybridThreshold : m_pressStart && m_uptime() - *m_pressStart >= hybridThreshold;
    switch (primary_shortcut_mode::current()) {
    case PrimaryShortcutMode::toggle:
        break;
    case PrimaryShortcutMode::pushToTalk:
        startStopTask();
        break;
    case PrimaryShortcutMode::hybrid:
        // A short tap leaves the recording running; the next press stops it.
        if (held)
            startStopTask();
        break;
    }
}

void PrimaryShortcutHandler::pushToTalkDown()
{
    if (m_pttPressed)
        return;
    m_pttPressed = true;
    startIfAllowed();
}

void PrimaryShortcutHandler::pushToTalkUp()
{
    m_pttPressed = false;
    removeInterruptionMonitors();
    startStopTask();
}

void PrimaryShortcutHandler::armInterruption()
{
    removeInterruptionMonitors();
    m_interruptionDeadline = m_uptime() + interruptionWindow;
    m_interruptionArmed = true;
    m_keyWatch.setKeyPressWatch(true);
    m_interruptionTimer.start(std::chrono::milliseconds(qint64(interruptionWindow * 1000)));
}

void PrimaryShortcutHandler::removeInterruptionMonitors()
{
    m_interruptionTimer.stop();
    if (!m_interruptionArmed)
        return;
    m_interruptionArmed = false;
    m_keyWatch.setKeyPressWatch(false);
}

void PrimaryShortcutHandler::interruptionKeyDown()
{
    if (!m_interruptionArmed)
        return;
    const bool inWindow = m_uptime() < m_interruptionDeadline;
    const bool held = m_isPressed || m_pttPressed;
    removeInterruptionMonitors();
    if (!inWindow || !held || !m_dictation)
        return;
    debugLog(QStringLiteral("APP raccourci : autre touche pendant le maintien → départ annulé"),
             QStringLiteral("FLOW"));
    runInterruptionCancel(QPointer<PrimaryShortcutHandler>(this), m_startTask);
}

} // namespace tirn

/*
 * Binds global keys to dictation actions and passes what they trigger to one
 * PrimaryShortcutHandler. The constructor declares the fixed names; `installPrimaryHandlers` can
 * attach the dictation keys before a controller exists, and `installHandlers` later supplies the
 * controller and registers the stored modes. Escape and mode keys run as coroutines that first go
 * back to the event loop, so they check the handler and its controller again before acting. Flags
 * and the set of registered modes keep repeated calls from attaching a handler twice.
 */
#include "dictation/DictationShortcuts.h"

#include "base/Localization.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationControls.h"
#include "dictation/PrimaryShortcutHandler.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "platform/GlobalShortcuts.h"

#include <chrono>
#include <utility>

#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

QCoro::Task<> runEscape(QPointer<PrimaryShortcutHandler> handler)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The recording may have ended during the wait, so the state is read here and not when the key
    // was pressed.
    if (handler && handler->dictation() && handler->dictation()->state() == RecordingState::recording)
        handler->dictation()->cancel();
}

// A mode shortcut makes its mode active whatever the controller does, and starts a dictation
// only from idle or finished. It skips the cooldown and the interruption window.
QCoro::Task<> runModeShortcut(QPointer<PrimaryShortcutHandler> handler, QUuid modeID)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!handler || !handler->dictation() || !handler->dictation()->modelContext())
        co_return;
    DictationControls* dictation = handler->dictation();
    const auto mode = findModeByID(*dictation->modelContext(), modeID);
    if (!mode)
        co_return;
    dictation->selectMode(*mode);
    const RecordingState state = dictation->state();
    // Idle or finished starts a dictation and a finishing state gets the busy answer; in any other
    // state the press has only changed the mode.
    if (state == RecordingState::idle || state == RecordingState::finished)
        co_await PrimaryShortcutHandler::toggle(handler);
    else if (isFinishing(state))
        dictation->answerBusyPress();
}

} // namespace

QString DictationShortcuts::modeShortcutName(const QUuid& modeID)
{
    // `registerModeShortcut` and `releaseModeShortcut` both build the name here: it must come out
    // the same for `forget` to match what was declared.
    return QStringLiteral("powerMode-") + AppModeTriggers::modeIDString(modeID);
}

QString DictationShortcuts::title(const QString& name)
{
    if (name == toggleDictation)
        return L("Raccourci principal");
    if (name == pushToTalk)
        return L("Raccourci secondaire (appuyer-pour-parler)");
    if (name == transformSelection)
        return L("Corriger la sélection");
    return {};
}

DictationShortcuts::DictationShortcuts(GlobalShortcuts& shortcuts, PrimaryShortcutHandler& handler, QObject* parent)
    : QObject(parent), m_shortcuts(shortcuts), m_handler(handler)
{
    m_shortcuts.declare(toggleDictation, KeyCombination::fromString(QStringLiteral("Super+Alt+D")));
    m_shortcuts.declare(transformSelection, KeyCombination::fromString(QStringLiteral("Super+Alt+T")));
    m_shortcuts.declare(pushToTalk, std::nullopt);
    connect(&m_shortcuts.grabber(), &KeyGrabber::escapePressed, this, &DictationShortcuts::escapePressed);
}

DictationShortcuts& DictationShortcuts::shared()
{
    // Never deleted, so the `this` captured by the mode handlers stays valid until the process
    // ends.
    static DictationShortcuts* instance =
        new DictationShortcuts(GlobalShortcuts::shared(), PrimaryShortcutHandler::shared());
    return *instance;
}

void DictationShortcuts::installPrimaryHandlers()
{
    // The exchange returns the old value: false lets the first call through, true ends each later
    // one.
    if (std::exchange(m_primaryInstalled, true))
        return;
    PrimaryShortcutHandler* handler = &m_handler;
    m_shortcuts.onKeyDown(toggleDictation, [handler] { handler->keyDown(); });
    m_shortcuts.onKeyUp(toggleDictation, [handler] { handler->keyUp(); });
    m_shortcuts.onKeyDown(pushToTalk, [handler] { handler->pushToTalkDown(); });
    m_shortcuts.onKeyUp(pushToTalk, [handler] { handler->pushToTalkUp(); });
}

void DictationShortcuts::installHandlers(DictationControls& controller, ModelContext& context,
                                         std::function<void()> transformSelectionAction)
{
    installPrimaryHandlers();
    m_handler.setDictation(&controller);
    // Only the first action is kept; one passed by a later call is dropped.
    if (!std::exchange(m_handlersInstalled, true))
        m_shortcuts.onKeyUp(transformSelection, std::move(transformSelectionAction));
    registerAllModeShortcuts(context);
}

void DictationShortcuts::installEscapeMonitors()
{
    if (m_escapeInstalled)
        return;
    m_escapeInstalled = true;
    m_shortcuts.grabber().setEscapeWatched(true);
}

void DictationShortcuts::removeEscapeMonitors()
{
    if (!m_escapeInstalled)
        return;
    // An Escape signal that still arrives after this finds the flag false and is ignored.
    m_escapeInstalled = false;
    m_shortcuts.grabber().setEscapeWatched(false);
}

void DictationShortcuts::escapePressed()
{
    // Only while recording: Escape during transcription or rewriting does nothing.
    if (m_escapeInstalled)
        runEscape(QPointer<PrimaryShortcutHandler>(&m_handler));
}

void DictationShortcuts::registerModeShortcut(const QUuid& modeID)
{
    if (m_registeredModes.contains(modeID))
        return;
    m_registeredModes.insert(modeID);
    const QString name = modeShortcutName(modeID);
    m_shortcuts.declare(name, std::nullopt);
    m_shortcuts.onKeyDown(name, [this, modeID] { modeShortcutPressed(modeID); });
}

void DictationShortcuts::releaseModeShortcut(const QUuid& modeID)
{
    // `remove` returns false for a mode that was not registered, so `forget` is skipped; a
    // released mode can be registered again.
    if (!m_registeredModes.remove(modeID))
        return;
    m_shortcuts.forget(modeShortcutName(modeID));
}

void DictationShortcuts::registerAllModeShortcuts(ModelContext& context)
{
    const auto modes = context.fetch<TranscriptionMode>();
    if (!modes)
        return;
    for (const auto& mode : *modes)
        registerModeShortcut(mode->id);
}

void DictationShortcuts::modeShortcutPressed(const QUuid& modeID)
{
    // The task is not awaited: the coroutine goes on by itself, with its own copy of the
    // identifier.
    runModeShortcut(QPointer<PrimaryShortcutHandler>(&m_handler), modeID);
}

} // namespace tirn

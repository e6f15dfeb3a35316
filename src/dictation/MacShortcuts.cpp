/*
 * Connects global key combinations to the dictation handler: the toggle, push-to-talk, selection
 * transform, Escape and one shortcut per transcription mode. The constructor declares the fixed
 * shortcuts, and installHandlers later gives them their actions and adds the modes found in the
 * model context. Key events for toggle and push-to-talk go straight to the handler, whereas Escape
 * and mode presses start coroutines that act on a later turn of the event loop.
 */
#include "dictation/MacShortcuts.h"

#include "dictation/DictationControls.h"
#include "dictation/MacAppModeTriggers.h"
#include "dictation/MacPrimaryShortcutHandler.h"
#include "model/ModelContext.h"
#include "model/TranscriptionMode.h"
#include "platform/GlobalShortcuts.h"

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

// Holds the handler through a QPointer because it may be destroyed while the task is suspended;
// the pointer then reads as null.
QCoro::Task<> runEscape(QPointer<MacPrimaryShortcutHandler> handler)
{
    // Even a zero delay suspends the task, so the key callback returns first. The state is tested
    // after that wait, not at the moment of the press.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (handler && handler->dictation() && handler->dictation()->state() == RecordingState::recording)
        handler->dictation()->cancel();
}

// A mode shortcut makes its mode active whatever the controller does, and starts a dictation
// only from idle or finished. It skips the cooldown and the interruption window.
QCoro::Task<> runModeShortcut(QPointer<MacPrimaryShortcutHandler> handler, QUuid modeID)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!handler || !handler->dictation() || !handler->dictation()->modelContext())
        co_return;
    DictationControls* dictation = handler->dictation();
    // The mode is looked up by ID at press time, so a mode deleted since its shortcut was
    // registered ends the task here.
    const auto mode = findModeByID(*dictation->modelContext(), modeID);
    if (!mode)
        co_return;
    // Selection comes before the toggle so that a dictation started by this press already runs in
    // the chosen mode. During a recording, only the selection changes.
    dictation->selectMode(*mode);
    const RecordingState state = dictation->state();
    if (state == RecordingState::idle || state == RecordingState::finished)
        co_await MacPrimaryShortcutHandler::toggle(handler);
}

} // namespace

QString MacShortcuts::modeShortcutName(const QUuid& modeID)
{
    return QStringLiteral("powerMode-") + MacAppModeTriggers::modeIDString(modeID);
}

MacShortcuts::MacShortcuts(GlobalShortcuts& shortcuts, MacPrimaryShortcutHandler& handler, QObject* parent)
    : QObject(parent), m_shortcuts(shortcuts), m_handler(handler)
{
    m_shortcuts.declare(toggleDictation, KeyCombination::fromString(QStringLiteral("Super+Alt+D")));
    m_shortcuts.declare(transformSelection, KeyCombination::fromString(QStringLiteral("Super+Alt+T")));
    // Declared without a combination, unlike the two above.
    m_shortcuts.declare(pushToTalk, std::nullopt);
    connect(&m_shortcuts.grabber(), &KeyGrabber::escapePressed, this, &MacShortcuts::escapePressed);
}

MacShortcuts& MacShortcuts::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit, when the two singletons it
    // refers to might already be gone.
    static MacShortcuts* instance = new MacShortcuts(GlobalShortcuts::shared(), MacPrimaryShortcutHandler::shared());
    return *instance;
}

void MacShortcuts::installHandlers(DictationControls& controller, ModelContext& context,
                                   std::function<void()> transformSelectionAction)
{
    // Runs on every call, so a later call can swap the controller. The key callbacks below are
    // attached once and reach the controller through the handler, so they need no renewal; the
    // first transformSelectionAction also stays in place.
    m_handler.setDictation(&controller);
    if (!m_handlersInstalled) {
        m_handlersInstalled = true;
        MacPrimaryShortcutHandler* handler = &m_handler;
        m_shortcuts.onKeyDown(toggleDictation, [handler] { handler->keyDown(); });
        m_shortcuts.onKeyUp(toggleDictation, [handler] { handler->keyUp(); });
        // Acts on release, not on press, so the action starts once the combination is let go.
        m_shortcuts.onKeyUp(transformSelection, std::move(transformSelectionAction));
        m_shortcuts.onKeyDown(pushToTalk, [handler] { handler->pushToTalkDown(); });
        m_shortcuts.onKeyUp(pushToTalk, [handler] { handler->pushToTalkUp(); });
    }
    registerAllModeShortcuts(context);
}

void MacShortcuts::installEscapeMonitors()
{
    if (m_escapeInstalled)
        return;
    // The flag makes repeated calls harmless: the grabber is told only when watching really starts
    // or stops.
    m_escapeInstalled = true;
    m_shortcuts.grabber().setEscapeWatched(true);
}

void MacShortcuts::removeEscapeMonitors()
{
    if (!m_escapeInstalled)
        return;
    m_escapeInstalled = false;
    m_shortcuts.grabber().setEscapeWatched(false);
}

void MacShortcuts::escapePressed()
{
    // Only while recording: Escape during transcription or rewriting does nothing.
    if (m_escapeInstalled)
        runEscape(QPointer<MacPrimaryShortcutHandler>(&m_handler));
}

void MacShortcuts::registerModeShortcut(const QUuid& modeID)
{
    // The set of registered IDs keeps a mode from being declared twice, which lets
    // registerAllModeShortcuts run again and add only the new ones.
    if (m_registeredModes.contains(modeID))
        return;
    m_registeredModes.insert(modeID);
    const QString name = modeShortcutName(modeID);
    m_shortcuts.declare(name, std::nullopt);
    m_shortcuts.onKeyDown(name, [this, modeID] { modeShortcutPressed(modeID); });
}

void MacShortcuts::releaseModeShortcut(const QUuid& modeID)
{
    // remove() returns false for an ID that was never registered, so forget() is reached only for
    // a declared name. Afterwards the mode can be registered again.
    if (!m_registeredModes.remove(modeID))
        return;
    m_shortcuts.forget(modeShortcutName(modeID));
}

void MacShortcuts::registerAllModeShortcuts(ModelContext& context)
{
    const auto modes = context.fetch<TranscriptionMode>();
    // A failed fetch leaves the existing registrations as they were. A successful one only adds;
    // dropping a mode's shortcut takes releaseModeShortcut.
    if (!modes)
        return;
    for (const auto& mode : *modes)
        registerModeShortcut(mode->id);
}

void MacShortcuts::modeShortcutPressed(const QUuid& modeID)
{
    runModeShortcut(QPointer<MacPrimaryShortcutHandler>(&m_handler), modeID);
}

} // namespace tirn

/*
 * Adapts the dictation controller to the MenuBarDictation interface by forwarding each call. It
 * keeps no state of its own, so reads give the controller's current values, and the controller
 * must outlive this object.
 */
#include "ui/tray/ControllerMenuBarDictation.h"

#include "dictation/DictationController.h"

namespace tirn {

ControllerMenuBarDictation::ControllerMenuBarDictation(DictationController& controller, QObject* parent)
    : MenuBarDictation(parent), m_controller(controller)
{
    // Three separate controller signals end in the same changed().
    connect(&controller, &DictationController::stateChanged, this, &MenuBarDictation::changed);
    connect(&controller, &DictationController::lastTextChanged, this, &MenuBarDictation::changed);
    connect(&controller, &DictationController::activeModeIDChanged, this, &MenuBarDictation::changed);
}

RecordingState ControllerMenuBarDictation::state() const
{
    return m_controller.state();
}
std::optional<QString> ControllerMenuBarDictation::lastText() const
{
    return m_controller.lastText();
}
std::optional<QUuid> ControllerMenuBarDictation::activeModeID() const
{
    return m_controller.activeModeID();
}

QCoro::Task<> ControllerMenuBarDictation::start()
{
    // A start from here reaches the controller with the hotkey trigger.
    co_await m_controller.start(DictationController::Trigger::hotkey);
}

QCoro::Task<> ControllerMenuBarDictation::stop()
{
    co_await m_controller.stop();
}
void ControllerMenuBarDictation::cancel()
{
    m_controller.cancel();
}
void ControllerMenuBarDictation::selectMode(const TranscriptionMode& mode)
{
    m_controller.selectMode(mode);
}

QCoro::Task<> ControllerMenuBarDictation::transformSelection(QString instruction)
{
    // The instruction is taken by value so that the coroutine owns its text even if the caller's
    // string is gone before it finishes.
    co_await m_controller.transformSelection(std::move(instruction));
}

} // namespace tirn

/*
 * Forwards each call to a borrowed controller, which must outlive this object and holds all the
 * state.
 */
#include "dictation/ControllerDictationControls.h"

#include "dictation/DictationController.h"

namespace tirn {

RecordingState ControllerDictationControls::state() const
{
    return m_controller.state();
}

ModelContext* ControllerDictationControls::modelContext() const
{
    return m_controller.modelContext();
}

QCoro::Task<> ControllerDictationControls::startFromHotkey()
{
    // With this trigger, a failed start is also told by desktop notification.
    co_await m_controller.start(DictationController::Trigger::hotkey);
}

QCoro::Task<> ControllerDictationControls::stop()
{
    co_await m_controller.stop();
}

void ControllerDictationControls::cancel()
{
    // Does nothing outside recording; while a stop is closing the capture, its result is dropped.
    m_controller.cancel();
}

void ControllerDictationControls::answerBusyPress()
{
    m_controller.answerBusyPress();
}

void ControllerDictationControls::selectMode(const TranscriptionMode& mode)
{
    m_controller.selectMode(mode);
}

} // namespace tirn

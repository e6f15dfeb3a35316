#include "ui/tray/ControllerMenuBarDictation.h"

#include "dictation/MacDictationController.h"

namespace tirn {

ControllerMenuBarDictation::ControllerMenuBarDictation(MacDictationController& controller, QObject* parent)
    : MenuBarDictation(parent), m_controller(controller)
{
    connect(&controller, &MacDictationController::stateChanged, this, &MenuBarDictation::changed);
    connect(&controller, &MacDictationController::lastTextChanged, this, &MenuBarDictation::changed);
    connect(&controller, &MacDictationController::activeModeIDChanged, this, &MenuBarDictation::changed);
}

RecordingState ControllerMenuBarDictation::state() const { return m_controller.state(); }
std::optional<QString> ControllerMenuBarDictation::lastText() const { return m_controller.lastText(); }
std::optional<QUuid> ControllerMenuBarDictation::activeModeID() const { return m_controller.activeModeID(); }

QCoro::Task<> ControllerMenuBarDictation::start()
{
    co_await m_controller.start(MacDictationController::Trigger::hotkey);
}

QCoro::Task<> ControllerMenuBarDictation::stop() { co_await m_controller.stop(); }
void ControllerMenuBarDictation::cancel() { m_controller.cancel(); }
void ControllerMenuBarDictation::selectMode(const TranscriptionMode& mode) { m_controller.selectMode(mode); }

QCoro::Task<> ControllerMenuBarDictation::transformSelection(QString instruction)
{
    co_await m_controller.transformSelection(std::move(instruction));
}

} // namespace tirn

#pragma once

#include "dictation/DictationControls.h"

namespace tirn {

class DictationController;

// The global shortcuts' and power mode's view of the one dictation controller: a start from
// a shortcut is a hotkey dictation (pasted, with the overlay).
class ControllerDictationControls : public DictationControls {
public:
    explicit ControllerDictationControls(DictationController& controller) : m_controller(controller) {}

    RecordingState state() const override;
    ModelContext* modelContext() const override;
    QCoro::Task<> startFromHotkey() override;
    QCoro::Task<> stop() override;
    void cancel() override;
    void answerBusyPress() override;
    void selectMode(const TranscriptionMode& mode) override;

private:
    DictationController& m_controller;
};

} // namespace tirn

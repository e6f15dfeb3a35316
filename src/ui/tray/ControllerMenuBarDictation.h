#pragma once

#include "ui/tray/MenuBarDictation.h"

namespace tirn {

class DictationController;

// The tray menu's view of the one dictation controller: a dictation started from the menu
// behaves as one started by the global shortcut.
class ControllerMenuBarDictation : public MenuBarDictation {
    Q_OBJECT
public:
    explicit ControllerMenuBarDictation(DictationController& controller, QObject* parent = nullptr);

    RecordingState state() const override;
    std::optional<QString> lastText() const override;
    std::optional<QUuid> activeModeID() const override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void cancel() override;
    void selectMode(const TranscriptionMode& mode) override;
    QCoro::Task<> transformSelection(QString instruction) override;

private:
    DictationController& m_controller;
};

} // namespace tirn

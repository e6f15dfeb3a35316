#pragma once

#include "model/RecordingState.h"

#include <QUuid>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;
class TranscriptionMode;

// What the global shortcuts and power mode need of the dictation controller. Main thread.
class DictationControls {
public:
    virtual ~DictationControls() = default;

    virtual RecordingState state() const = 0;
    // The store context the controller saves into; absent until the application gives it one.
    virtual ModelContext* modelContext() const = 0;
    // Starts a dictation as a global shortcut does (the text is pasted into the front window).
    virtual QCoro::Task<> startFromHotkey() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual void cancel() = 0;
    // A press that starts nothing because a dictation is still under way: said at once.
    virtual void answerBusyPress() = 0;
    // Makes a mode active, whatever the controller is doing.
    virtual void selectMode(const TranscriptionMode& mode) = 0;
};

// A dictation is under way past its recording (transcribing, rewriting): a press starts nothing.
inline bool isFinishing(RecordingState state)
{
    return state == RecordingState::preparing || state == RecordingState::transcribing
        || state == RecordingState::enhancing;
}

// The first stored mode with this identifier (a failed fetch finds none).
std::shared_ptr<TranscriptionMode> findModeByID(ModelContext& context, const QUuid& modeID);

// The callback power mode is given at start-up: selects, in the controller, the stored mode
// with the identifier; an identifier that matches no mode changes nothing.
std::function<void(const QUuid&)> selectModeInController(DictationControls& controller, ModelContext& context);

} // namespace tirn

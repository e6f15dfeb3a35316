#pragma once

namespace tirn {

// The states of the dictation controller.
enum class RecordingState { idle, preparing, recording, transcribing, enhancing, finished };

// Nothing is under way: a dictation or a rewrite may start.
inline bool isIdleOrFinished(RecordingState state)
{
    return state == RecordingState::idle || state == RecordingState::finished;
}

} // namespace tirn

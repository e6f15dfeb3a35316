#pragma once

namespace tirn {

// The states of the dictation controller.
enum class RecordingState { idle, preparing, recording, transcribing, enhancing, finished };

} // namespace tirn

#pragma once

namespace tirn {

// FFmpeg's failures come back to us as values; its own chatter on standard error (encoder
// statistics, probe notes) helps nobody. Safe to call from any thread, any number of times.
void quietFfmpegLogs();

} // namespace tirn

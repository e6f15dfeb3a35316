/*
 * Sets FFmpeg's process-wide log level to quiet, on the first call only.
 */
#include "media/FfmpegLog.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace tirn {

void quietFfmpegLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace tirn

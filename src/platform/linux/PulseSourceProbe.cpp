/*
 * Tries a source by opening a real record stream on it, on a PulseAudio mainloop thread made for
 * this one call. The calling thread connects a context, then the stream, and sleeps between
 * changes; callbacks on the loop's thread wake it to look again. One timer bounds both waits.
 * Stream, context and loop are taken down before the answer is returned.
 */
#include "platform/linux/PulseSourceProbe.h"

#include <pulse/pulseaudio.h>

namespace tirn {

namespace {

// Callbacks run on the loop's thread with its lock held. The 0 means not to wait until the woken
// thread has accepted the signal.
void wakeProbe(void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void contextChangedForProbe(pa_context*, void* loop)
{
    wakeProbe(loop);
}

void streamChangedForProbe(pa_stream*, void* loop)
{
    wakeProbe(loop);
}

void samplesForProbe(pa_stream*, size_t, void* loop)
{
    wakeProbe(loop);
}

// The flag needs no atomic: it is set under the loop's lock, and answers() reads it holding the
// same lock.
void probeTimeUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* expired)
{
    auto* flag = static_cast<std::pair<pa_threaded_mainloop*, bool>*>(expired);
    flag->second = true;
    wakeProbe(flag->first);
}

} // namespace

bool PulseSourceProbe::answers(const QByteArray& source, std::chrono::milliseconds limit)
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop)
        return true;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    pa_context* context = pa_context_new(api, "tirn-microphone-probe");
    if (!context || pa_threaded_mainloop_start(loop) < 0) {
        if (context)
            pa_context_unref(context);
        pa_threaded_mainloop_free(loop);
        return true;
    }

    // The loop's thread is running by now, so its objects are touched only under this lock until
    // the teardown. pa_threaded_mainloop_wait() gives the lock up while it sleeps, which lets the
    // callbacks run.
    pa_threaded_mainloop_lock(loop);
    std::pair<pa_threaded_mainloop*, bool> expired{loop, false};
    // A point in time, not a span: a limit of 2000 ms becomes now plus 2000000 microseconds. What
    // the context uses up is missing for the stream.
    timeval until{};
    pa_gettimeofday(&until);
    pa_timeval_add(&until, pa_usec_t(limit.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &until, probeTimeUp, &expired);

    bool reachable = false;
    bool answered = false;
    pa_stream* stream = nullptr;
    pa_context_set_state_callback(context, contextChangedForProbe, loop);
    // PA_CONTEXT_NOAUTOSPAWN keeps the probe from starting a server itself.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // The state is read before each wait, since a wake does not say what changed. Running out
        // of time here leaves `reachable` false, and so the result true.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                reachable = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || expired.second)
                break;
            pa_threaded_mainloop_wait(loop);
        }
    }
    if (reachable) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
        stream = pa_stream_new(context, "tirn-microphone-probe", &spec, nullptr);
        if (stream) {
            pa_stream_set_state_callback(stream, streamChangedForProbe, loop);
            pa_stream_set_read_callback(stream, samplesForProbe, loop);
            // As Qt asks for its stream: a source can bring up a plain stream and still never
            // answer one that asks for a latency.
            pa_buffer_attr buffer{};
            buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = uint32_t(-1);
            // 20 ms of 16-bit mono at 16000 Hz is 320 samples, or 640 bytes. The fields set to -1
            // are left to the server.
            buffer.fragsize = uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
            const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                                 | PA_STREAM_INTERPOLATE_TIMING);
            if (pa_stream_connect_record(stream, source.isEmpty() ? nullptr : source.constData(), &buffer, flags)
                >= 0) {
                // Up, and its first samples read: a source that gives none keeps Qt's
                // opening waiting, however ready the stream.
                for (;;) {
                    const pa_stream_state_t state = pa_stream_get_state(stream);
                    if (state == PA_STREAM_READY && pa_stream_readable_size(stream) > 0) {
                        answered = true;
                        break;
                    }
                    if (!PA_STREAM_IS_GOOD(state) || expired.second)
                        break;
                    pa_threaded_mainloop_wait(loop);
                }
            }
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }
    // Freed before returning, because its callback writes to `expired` on this stack.
    if (timer)
        api->time_free(timer);
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    // Stopping waits for the loop's thread, which needs the lock to finish; with the lock still
    // held here, both would wait for ever.
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    // A server that cannot be reached is not this probe's to judge.
    return answered || !reachable;
}

} // namespace tirn

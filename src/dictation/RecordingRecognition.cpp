/*
 * Decodes a recording while it is being made and passes the decoding on when it stops.
 * `startRecording` opens the stream and has the recorder feed it; `stopRecording` takes it out of
 * `m_stream` and either gives it to the recogniser under the file's path or cancels it.
 * `m_stopping` tells a normal stop from a cancel while the recorder winds down.
 */
#include "dictation/RecordingRecognition.h"

#include "dictation/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "model/TranscriptionMode.h"
#include "speech/SystemRecognizer.h"
#include "speech/TranscriptionManager.h"
#include "speech/local/SystemRecognizerStream.h"

#include <utility>

namespace tirn {

RecordingRecognition::RecordingRecognition(DictationController& controller) : m_controller(controller)
{
    // A recording that ends other than by `stopRecording` (a cancel) takes its decoding along.
    connect(&controller.recorder(), &AudioRecorder::isRecordingChanged, this, [this](bool recording) {
        // While `stopRecording` waits on the recorder, the stream must survive for the handover,
        // so the end of the recording does not drop it then.
        if (!recording && !m_stopping)
            drop();
    });
}

RecordingRecognition::~RecordingRecognition()
{
    drop();
}

bool RecordingRecognition::takes(const TranscriptionMode& mode)
{
    // Asked at the start and again at the stop, as the active mode may differ by then; all four
    // conditions must hold both times.
    return mode.transcriptionProvider() == TranscriptionProvider::apple && !mode.liveTranscription && !mode.trimSilence
        && SystemRecognizer::supportsLanguage(mode.language);
}

void RecordingRecognition::drop()
{
    // Emptied before the cancel, so a repeated drop does nothing.
    if (const std::shared_ptr<SystemRecognizerStream> stream = std::exchange(m_stream, nullptr))
        stream->cancel();
}

QCoro::Task<Expected<void, Failure>> RecordingRecognition::startRecording(std::shared_ptr<TranscriptionMode> mode,
                                                                          std::optional<PendingMeta> description)
{
    drop();
    AudioRecorder& recorder = m_controller.recorder();
    if (mode && takes(*mode)) {
        m_stream = m_controller.transcription().appleSpeech().openStream();
        std::shared_ptr<SystemRecognizerStream> stream = m_stream;
        // Installed before the recorder starts, so the first samples are not missed. The sink
        // holds the stream itself, not `this`, and so never reads `m_stream`.
        recorder.setReadBackSink(
            [stream](const float* samples, size_t count, quint64 packet) { stream->feed(samples, count, packet); });
    }
    QCoro::Task<Expected<void, Failure>> starting = recorder.start(std::move(description));
    Expected<void, Failure> started = co_await starting;
    if (!started) {
        // The sink holds a reference to the stream, so it is cleared as well as the member.
        recorder.setReadBackSink({});
        drop();
    }
    co_return started;
}

QCoro::Task<RecordingRecognition::Stopped> RecordingRecognition::stopRecording()
{
    m_stopping = true;
    Stopped stopped;
    stopped.file = co_await m_controller.recorder().stop();
    m_stopping = false;
    // Out of the member from here on, so neither a later `drop` nor the destructor can cancel a
    // stream already handed over.
    std::shared_ptr<SystemRecognizerStream> stream = std::exchange(m_stream, nullptr);
    if (!stream)
        co_return stopped;
    // Without a file there is nothing to attach the decoding to: the mode stays null and the
    // stream is cancelled below.
    const std::shared_ptr<TranscriptionMode> mode = stopped.file ? m_controller.activeMode() : nullptr;
    if (!mode || !takes(*mode)) {
        stream->cancel();
        co_return stopped;
    }
    SystemRecognizer& speech = m_controller.transcription().appleSpeech();
    const QString path = stopped.file->toLocalFile();
    speech.adoptStream(path, std::move(stream));
    // Made after the adoption and with the same path, the key by which its destructor drops the
    // stream.
    stopped.handover = std::make_shared<Handover>(speech, path);
    co_return stopped;
}

// Keeps a reference to the recogniser, which must outlive every handover.
RecordingRecognition::Handover::Handover(SystemRecognizer& speech, QString audioFile)
    : m_speech(speech), m_audioFile(std::move(audioFile))
{
}

RecordingRecognition::Handover::~Handover()
{
    m_speech.dropStream(m_audioFile);
}

} // namespace tirn

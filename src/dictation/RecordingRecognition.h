#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "dictation/PendingMeta.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class SystemRecognizer;
class DictationController;
class SystemRecognizerStream;
class TranscriptionMode;

// The system recogniser's decoding of a dictation while it is recorded: when the mode
// transcribes a recording with the system recogniser as it is (no silence trimming), what the
// recording's file will read back is decoded as it comes, and at the stop the decoding is
// handed to the recogniser for that file, so that only the end remains. A cancelled
// recording, or a mode at the stop that does not take it, drops it. The file recorder itself
// records as always. Main thread; decoding runs on the recogniser's worker.
class RecordingRecognition : public QObject {
    Q_OBJECT
public:
    // Uses `controller`'s recorder, active mode and system recogniser; lives within it.
    explicit RecordingRecognition(DictationController& controller);
    ~RecordingRecognition() override;

    // Whether a recording dictated in `mode` is decoded while it is made.
    static bool takes(const TranscriptionMode& mode);

    // Starts the controller's recorder, decoding along when `mode` takes it; `description` as
    // the recorder's start takes it.
    QCoro::Task<Expected<void, Failure>> startRecording(std::shared_ptr<TranscriptionMode> mode,
                                                        std::optional<PendingMeta> description);

    // While alive, the recogniser holds the decoding for the file; afterwards it is dropped
    // unless a recognition took it.
    class Handover {
    public:
        Handover(SystemRecognizer& speech, QString audioFile);
        ~Handover();
        Handover(const Handover&) = delete;
        Handover& operator=(const Handover&) = delete;

    private:
        SystemRecognizer& m_speech;
        QString m_audioFile;
    };
    struct Stopped {
        std::optional<QUrl> file; // as the recorder's stop returns it
        std::shared_ptr<Handover> handover;
    };
    // Stops the controller's recorder; hands the decoding over when the active mode still
    // takes it, and drops it otherwise.
    QCoro::Task<Stopped> stopRecording();

private:
    void drop();

    DictationController& m_controller;
    std::shared_ptr<SystemRecognizerStream> m_stream;
    bool m_stopping = false;
};

} // namespace tirn

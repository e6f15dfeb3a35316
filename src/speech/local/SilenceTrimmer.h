#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "base/SerialQueue.h"
#include "speech/local/VoiceActivityDetector.h"

#include <QString>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

// Removes the stretches without speech from a finished recording before it is transcribed.
// Never fails towards its caller: any failure gives the recording back unchanged. Its work
// runs one item at a time on its own thread; the detector is loaded once and kept.
class SilenceTrimmer {
public:
    struct Outcome {
        enum class Kind { trimmed, unchanged, empty };
        Kind kind = Kind::unchanged;
        QString file; // trimmed: a new "vad-<UUID>.m4a" the caller owns; unchanged: the file passed in
    };

    static SilenceTrimmer& shared();

    // Call on the main thread; resumes there.
    QCoro::Task<Outcome> trim(QString file);
    // Drops the loaded detector, so that the next trim loads the model again.
    void resetVAD();

    // Where the model is looked for; empty means the application resource.
    void setModelPathForTesting(const QString& path);

private:
    SilenceTrimmer();
    Outcome trimNow(const QString& file);
    Expected<VoiceActivityDetector*, Failure> ensureVAD();
    Expected<std::unique_ptr<VoiceActivityDetector>, Failure> loadVAD() const;
    static Expected<QString, Failure> writeTrimmedAudio(const std::vector<float>& samples);

    // Everything below is touched on m_queue only.
    std::unique_ptr<VoiceActivityDetector> m_vad;
    QString m_modelPathOverride;
    SerialQueue m_queue;
};

} // namespace tirn

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tirn {

// The system speech recogniser: 16 kHz mono 16-bit samples in, text out, with the best
// hypothesis so far available while decoding. Not thread-safe: one thread at a time uses an
// instance (loading and decoding are slow; keep them off the main thread).
class SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;

    virtual ~SpeechRecognizer() = default;

    // Starts a new utterance, dropping one still open.
    virtual bool beginUtterance() = 0;
    // Decodes more audio; returns the best hypothesis so far, or nothing on a decoding error.
    virtual std::optional<QString> feed(const qint16* samples, qsizetype count) = 0;
    // Ends the utterance and returns its final text.
    virtual QString endUtterance() = 0;
};

} // namespace tirn

#pragma once

#include "speech/local/RecognizerBackend.h"
#include "speech/local/SpeechPackage.h"
#include "speech/local/WhisperDecodingOptions.h"

#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace tirn {

// A loaded Whisper model, ready to transcribe. Recordings longer than the model's window
// are cut at their quietest moment near each window's end and decoded window by window;
// each window gives one result. Its calls block: make them away from the main thread.
// Several callers may use one pipeline at once; the recogniser takes them in turn.
class WhisperPipeline {
public:
    WhisperPipeline(QString variant, std::shared_ptr<WhisperRecognizer> recognizer, SampleDecoder decoder,
                    std::shared_ptr<const WhisperTokenizer> tokenizer = nullptr);

    const QString& variant() const { return m_variant; }
    // Absent for the sherpa-onnx models, which take no prompt.
    const WhisperTokenizer* tokenizer() const { return m_tokenizer.get(); }

    // The texts of the recording's windows, in order.
    Expected<QStringList, Failure> transcribe(const QString& audioPath, const WhisperDecodingOptions& options) const;
    // The same for samples already at 16 kHz mono, with the default options.
    Expected<QStringList, Failure> transcribe(const std::vector<float>& samples) const;

    // Where the recording is cut: [begin, end) sample ranges covering it all, none longer
    // than the recogniser's window. An empty recording has none.
    static std::vector<std::pair<size_t, size_t>> windows(const std::vector<float>& samples);
    // The options that this decoder cannot honour, as the log line names them.
    static QStringList unusedOptions(const WhisperDecodingOptions& options);

private:
    Expected<QStringList, Failure> decodeWindows(const std::vector<float>& samples, const QString& language) const;

    QString m_variant;
    std::shared_ptr<WhisperRecognizer> m_recognizer;
    SampleDecoder m_decoder;
    std::shared_ptr<const WhisperTokenizer> m_tokenizer;
};

} // namespace tirn

#pragma once

#include "speech/local/RecognizerBackend.h"

namespace tirn {

// Recognisers of the sherpa-onnx library: the streaming transducer for the Nemotron models,
// the whole-recording transducer for the Parakeet models and the Whisper models. Creation fails with a failure,
// never a crash, when the model files are missing or unreadable.
class SherpaRecognizerBackend : public RecognizerBackend {
public:
    Expected<std::shared_ptr<StreamingRecognizer>, Failure> createStreaming(
        const StreamingRecognizerConfig& config) override;
    Expected<std::shared_ptr<OfflineRecognizer>, Failure> createOffline(const OfflineRecognizerConfig& config) override;
    Expected<std::shared_ptr<WhisperRecognizer>, Failure> createWhisper(const WhisperRecognizerConfig& config) override;

    // Whether the multilingual Whisper models know a two-letter language code.
    static bool isWhisperLanguage(const QString& code);

    // The value of the stream option "language" for a tag: "" (the model chooses) for
    // "auto", otherwise the tag's primary subtag in lower case ("fr-FR" → "fr").
    static QString languageOption(const QString& tag);
};

} // namespace tirn

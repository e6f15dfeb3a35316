#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>

#include <memory>
#include <vector>

namespace tirn {

// A loaded recogniser of the on-device speech package. Its calls block while the model
// works, so the engines make them away from the main thread, one call at a time.
class Recognizer {
public:
    virtual ~Recognizer() = default;
};

// A streaming transducer (the Nemotron models): one stream at a time.
class StreamingRecognizer : public Recognizer {
public:
    // The next samples begin a new stream.
    virtual Expected<void, Failure> reset() = 0;
    // A language tag such as "fr-FR"; "auto" leaves the choice to the model. Models that
    // speak one language ignore it.
    virtual Expected<void, Failure> setLanguage(const QString& tag) = 0;
    // 16 kHz mono float samples; returns the text so far.
    virtual Expected<QString, Failure> acceptSamples(const std::vector<float>& samples) = 0;
    // Flushes the stream and returns the complete text.
    virtual Expected<QString, Failure> finish() = 0;
};

// A recogniser that takes a whole recording at once (Parakeet Unified, Parakeet TDT).
class OfflineRecognizer : public Recognizer {
public:
    virtual Expected<QString, Failure> transcribe(const std::vector<float>& samples) = 0;
};

// A Whisper model: at most 29 seconds of audio per call (the library drops what lies
// beyond its 30-second window), decoded greedily, without prompt.
class WhisperRecognizer : public Recognizer {
public:
    static constexpr int kMaxSamples = 29 * 16000;
    // 16 kHz mono float samples; `language` is a two-letter code the model knows, or empty
    // to let the model detect the language.
    virtual Expected<QString, Failure> transcribe(const std::vector<float>& samples, const QString& language) = 0;
};

// The files of one transducer model inside its folder (absolute paths).
struct TransducerModelFiles {
    QString encoder;
    QString decoder;
    QString joiner;
    QString tokens;
};

struct StreamingRecognizerConfig {
    TransducerModelFiles files;
    int numThreads = 2;
};

struct OfflineRecognizerConfig {
    TransducerModelFiles files;
    // The model family as the recogniser library names it ("nemo_transducer").
    QString modelType = QStringLiteral("nemo_transducer");
    int numThreads = 2;
};

// The files of one Whisper export (absolute paths).
struct WhisperRecognizerConfig {
    QString encoder;
    QString decoder;
    QString tokens;
    int numThreads = 2;
};

// Creates recognisers from model folders. Creation loads the models and may take seconds:
// it is called away from the main thread. An implementation never terminates the process
// on bad input; it returns a failure.
class RecognizerBackend {
public:
    virtual ~RecognizerBackend() = default;
    virtual Expected<std::shared_ptr<StreamingRecognizer>, Failure> createStreaming(
        const StreamingRecognizerConfig& config) = 0;
    virtual Expected<std::shared_ptr<OfflineRecognizer>, Failure> createOffline(
        const OfflineRecognizerConfig& config) = 0;
    virtual Expected<std::shared_ptr<WhisperRecognizer>, Failure> createWhisper(
        const WhisperRecognizerConfig& config) = 0;
};

} // namespace tirn

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tirn {

// How a recording is decoded by a Whisper model. The values are fixed by the engine; a
// decoder that cannot honour one of them says so in the log when the model becomes ready.
struct WhisperDecodingOptions {
    enum class Task { transcribe, translate };
    Task task = Task::transcribe;
    bool verbose = false;
    std::optional<QString> language; // two lower-case letters; absent: the model detects it
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool detectLanguage = false;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<double> maxInitialTimestamp;
    std::optional<double> maxWindowSeek;
    QList<double> clipTimestamps;
    double windowClipTime = 1.0;
    std::optional<QList<int>> promptTokens;
    std::optional<QList<int>> prefixTokens;
    bool suppressBlank = false;
    QList<int> suppressTokens;
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -1.0;
    double firstTokenLogProbThreshold = -1.5;
    double noSpeechThreshold = 0.6;
    int concurrentWorkerCount = 16;
};

// Turns text into a Whisper model's token ids.
class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;
    virtual QList<int> encode(const QString& text) const = 0;
    // Ids at or above this one are special tokens.
    virtual int specialTokenBegin() const = 0;
};

} // namespace tirn

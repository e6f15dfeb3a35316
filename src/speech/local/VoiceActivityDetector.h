#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>

#include <memory>
#include <vector>

struct SherpaOnnxVoiceActivityDetector;

namespace tirn {

// How speech is told from silence; the defaults are the detector's own.
struct VoiceActivitySettings {
    float threshold = 0.85f;          // voice probability from which a window is speech
    float minSpeechDuration = 0.15f;  // seconds; shorter bursts are dropped
    float minSilenceDuration = 0.75f; // seconds of silence that end a stretch
    float maxSpeechDuration = 14.0f;  // seconds; longer stretches are split
    float speechPadding = 0.1f;       // seconds kept on each side of a stretch
};

// Silero VAD run through sherpa-onnx on 16 kHz mono float samples. Not thread-safe: one
// caller at a time (the silence trimmer's queue).
class VoiceActivityDetector {
public:
    static constexpr const char* errorDomain = "VoiceActivityDetector";

    static Expected<std::unique_ptr<VoiceActivityDetector>, Failure> create(const QString& modelPath,
                                                                            const VoiceActivitySettings& settings = {});
    ~VoiceActivityDetector();
    VoiceActivityDetector(const VoiceActivityDetector&) = delete;
    VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

    struct Range {
        size_t start = 0; // first sample
        size_t count = 0;
    };
    // The speech stretches of the samples, padded and merged where the padding overlaps, in
    // time order.
    std::vector<Range> speechRanges(const std::vector<float>& samples);
    // The same stretches as sample arrays.
    std::vector<std::vector<float>> speechSegments(const std::vector<float>& samples);

private:
    VoiceActivityDetector(const SherpaOnnxVoiceActivityDetector* vad, VoiceActivitySettings settings);
    const SherpaOnnxVoiceActivityDetector* m_vad;
    VoiceActivitySettings m_settings;
};

} // namespace tirn

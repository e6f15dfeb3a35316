/*
 * Finds the speech in a 16 kHz recording by passing it window by window through a sherpa-onnx
 * detector, then pads, clamps and joins the stretches that come back. The object owns the native
 * handle from creation to destruction. The handle keeps state between calls, so each analysis
 * resets it before and after.
 */
#include "speech/local/VoiceActivityDetector.h"

#include "speech/local/SherpaOnnxCApi.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace tirn {

namespace {
constexpr int sampleRate = 16000;
constexpr int windowSize = 512; // what Silero v5 takes at 16 kHz
} // namespace

Expected<std::unique_ptr<VoiceActivityDetector>, Failure> VoiceActivityDetector::create(
    const QString& modelPath, const VoiceActivitySettings& settings)
{
    // The library aborts on some unreadable models instead of failing; check what we can first.
    if (!QFileInfo(modelPath).isFile() || QFileInfo(modelPath).size() == 0)
        return unexpected(
            Failure::other(QString::fromLatin1(errorDomain), QStringLiteral("Modèle VAD introuvable"), 1));
    // Must stay alive until the detector is created: the configuration only points into its bytes.
    const QByteArray model = QFile::encodeName(modelPath);
    SherpaOnnxVadModelConfig config;
    // The fields not set below must reach the C library as zero or null, not as stack garbage.
    std::memset(&config, 0, sizeof config);
    config.silero_vad.model = model.constData();
    config.silero_vad.threshold = settings.threshold;
    config.silero_vad.min_silence_duration = settings.minSilenceDuration;
    config.silero_vad.min_speech_duration = settings.minSpeechDuration;
    config.silero_vad.max_speech_duration = settings.maxSpeechDuration;
    config.silero_vad.window_size = windowSize;
    config.sample_rate = sampleRate;
    config.num_threads = 1;
    config.provider = "cpu";
    config.debug = 0;
    const SherpaOnnxVoiceActivityDetector* vad = SherpaOnnxCreateVoiceActivityDetector(&config, 60.0f);
    if (!vad)
        return unexpected(Failure::other(QString::fromLatin1(errorDomain), QStringLiteral("Modèle VAD illisible"), 2));
    return std::unique_ptr<VoiceActivityDetector>(new VoiceActivityDetector(vad, settings));
}

VoiceActivityDetector::VoiceActivityDetector(const SherpaOnnxVoiceActivityDetector* vad, VoiceActivitySettings settings)
    : m_vad(vad), m_settings(settings)
{
}

VoiceActivityDetector::~VoiceActivityDetector()
{
    SherpaOnnxDestroyVoiceActivityDetector(m_vad);
}

std::vector<VoiceActivityDetector::Range> VoiceActivityDetector::speechRanges(const std::vector<float>& samples)
{
    SherpaOnnxVoiceActivityDetectorReset(m_vad);
    std::vector<Range> found;
    const auto collect = [&] {
        while (!SherpaOnnxVoiceActivityDetectorEmpty(m_vad)) {
            const SherpaOnnxSpeechSegment* s = SherpaOnnxVoiceActivityDetectorFront(m_vad);
            // A negative start cast to size_t would become a huge index, so such segments are
            // dropped here.
            if (s && s->n > 0 && s->start >= 0)
                found.push_back({size_t(s->start), size_t(s->n)});
            if (s)
                SherpaOnnxDestroySpeechSegment(s);
            // Pops even when the front was null; otherwise the loop would never end.
            SherpaOnnxVoiceActivityDetectorPop(m_vad);
        }
    };
    // The last window may be short: 1300 samples go in as 512, 512 and 276.
    for (size_t at = 0; at < samples.size(); at += windowSize) {
        const size_t n = std::min(samples.size() - at, size_t(windowSize));
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(m_vad, samples.data() + at, int32_t(n));
        collect();
    }
    // Closes a stretch still open at the end of the recording, which the second collect then picks
    // up.
    SherpaOnnxVoiceActivityDetectorFlush(m_vad);
    collect();
    SherpaOnnxVoiceActivityDetectorReset(m_vad);

    // Pad each stretch, keep it inside the recording, and join stretches that now touch.
    const size_t pad = size_t(m_settings.speechPadding * sampleRate);
    // The merge below compares only with the last kept range, so it needs them by start.
    std::sort(found.begin(), found.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> merged;
    for (const Range& r : found) {
        // The test avoids unsigned wrap-around: with a pad of 1600, a stretch starting at 1000
        // begins at 0.
        const size_t begin = r.start > pad ? r.start - pad : 0;
        const size_t end = std::min(samples.size(), r.start + r.count + pad);
        if (begin >= end)
            continue;
        // With a pad of 1600, 16000+8000 and 26000+4000 become 14400..25600 and 24400..31600,
        // joined as start 14400, count 17200. The max keeps the longer end when one range lies
        // within the other.
        if (!merged.empty() && begin <= merged.back().start + merged.back().count)
            merged.back().count = std::max(merged.back().start + merged.back().count, end) - merged.back().start;
        else
            merged.push_back({begin, end - begin});
    }
    return merged;
}

std::vector<std::vector<float>> VoiceActivityDetector::speechSegments(const std::vector<float>& samples)
{
    std::vector<std::vector<float>> segments;
    for (const Range& r : speechRanges(samples))
        segments.emplace_back(samples.begin() + qsizetype(r.start), samples.begin() + qsizetype(r.start + r.count));
    return segments;
}

} // namespace tirn

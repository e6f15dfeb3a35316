#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tirn::test {

// Real speech from Debian's pocketsphinx-testdata: 16 kHz mono 16-bit recordings.
// "goforward" says "go forward ten meters".
std::vector<int16_t> speechSamples(const char* name = "goforward");
std::vector<int16_t> silence(double seconds, int rate = 16000);
std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts);

// A 16-bit PCM WAV file; `channels` > 1 repeats each sample on every channel.
bool writeWav(const QString& path, const std::vector<int16_t>& samples, int rate = 16000, int channels = 1);

// What ffprobe reports of the file's first audio stream: "codec_name", "sample_rate",
// "channels", "duration"; empty when ffprobe cannot read it.
struct ProbedAudio {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;
};
ProbedAudio ffprobe(const QString& path);

// Names in `dir` that start with `prefix`.
QStringList filesWithPrefix(const QString& dir, const QString& prefix);

} // namespace tirn::test

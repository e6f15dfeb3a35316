/*
 * Supplies 16-bit audio for tests and inspects what comes out: samples are loaded or generated,
 * joined, written as a WAV file, and any audio file can be described through ffprobe. Samples
 * travel between the functions as single-channel vectors, and only `writeWav` spreads them over
 * several channels. Failure shows in the return value: an empty vector, false or a default
 * `ProbedAudio`.
 */
#include "support/SpeechFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

namespace tirn::test {

// The file has no header, just little-endian samples of two bytes; an odd last byte is dropped, so
// 7 bytes give 3 samples. A file that cannot be opened gives none.
std::vector<int16_t> speechSamples(const char* name)
{
    QFile f(QStringLiteral("/usr/share/pocketsphinx/test/data/%1.raw").arg(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<int16_t> out(size_t(bytes.size()) / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<int16_t>(bytes.constData() + 2 * i);
    return out;
}

// The product is cut to whole samples: 0.5 s at 16000 Hz is 8000 zeros.
std::vector<int16_t> silence(double seconds, int rate)
{
    return std::vector<int16_t>(size_t(seconds * rate), 0);
}

std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each sample is repeated for every channel, so 3 samples on 2 channels make 12 data bytes.
bool writeWav(const QString& path, const std::vector<int16_t>& samples, int rate, int channels)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint32 dataBytes = quint32(samples.size() * 2 * size_t(channels));
    QByteArray h;
    const auto u32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    const auto u16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    h.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // data.
    u32(36 + dataBytes);
    h.append("WAVEfmt ");
    u32(16);
    // Format 1 is uncompressed PCM.
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    // Bytes per second, then bytes per frame: 16000 Hz in stereo gives 64000 and 4.
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    h.append("data");
    u32(dataBytes);
    f.write(h);
    QByteArray data;
    data.reserve(int(dataBytes));
    for (int16_t s : samples)
        for (int c = 0; c < channels; ++c) {
            char b[2];
            qToLittleEndian(s, b);
            data.append(b, 2);
        }
    return f.write(data) == data.size();
}

ProbedAudio ffprobe(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
             QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,sample_rate,channels,duration"),
             QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    const QJsonArray streams =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty())
        return {};
    const QJsonObject s = streams.first().toObject();
    // ffprobe writes the sample rate and duration as JSON strings but the channel count as a
    // number, hence the different conversions.
    return {s.value(QStringLiteral("codec_name")).toString(), s.value(QStringLiteral("sample_rate")).toString().toInt(),
            s.value(QStringLiteral("channels")).toInt(), s.value(QStringLiteral("duration")).toString().toDouble()};
}

// Gives bare names without the folder, dot files included. The prefix becomes part of a wildcard
// pattern, so `*`, `?` or `[` in it would act as wildcards.
QStringList filesWithPrefix(const QString& dir, const QString& prefix)
{
    return QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
}

} // namespace tirn::test

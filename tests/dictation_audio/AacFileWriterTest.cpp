#include "media/AacFileWriter.h"

#include "MicFeeder.h"
#include "media/AudioFileConverter.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// What a process killed at this moment leaves of the file: the bytes the system has of it.
QString copyAsLeft(const QString& path, const QString& copy, qint64 cutAt = -1)
{
    QFile::remove(copy);
    QFile source(path);
    QFile out(copy);
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return {};
    out.write(cutAt < 0 ? source.readAll() : source.read(cutAt));
    return copy;
}

} // namespace

TEST(AacFileWriter, EncodesAnyInputAs16kMonoAac)
{
    struct Case {
        int rate;
        int channels;
    } cases[] = {{16000, 1}, {48000, 2}};
    for (const auto& c : cases) {
        const QString path =
            test::TestEnvironment::root() + QStringLiteral("/out-%1-%2.m4a").arg(c.rate).arg(c.channels);
        AacFileWriter writer;
        ASSERT_TRUE(writer.open(path, c.rate, c.channels, AacFileWriter::SampleFormat::int16));
        // Two seconds of interleaved 16-bit audio, in uneven pieces.
        const QByteArray mono = test::MicFeeder::sine(2.0 * c.rate / 16000.0, 0.3);
        QByteArray pcm;
        for (qsizetype i = 0; i < mono.size(); i += 2)
            for (int ch = 0; ch < c.channels; ++ch)
                pcm += mono.mid(i, 2);
        for (qsizetype pos = 0; pos < pcm.size(); pos += 3000)
            ASSERT_TRUE(writer.write(pcm.mid(pos, 3000)));
        ASSERT_TRUE(writer.finish());

        QProcess p;
        p.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,sample_rate,channels:format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1"), path});
        p.waitForFinished();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("codec_name=aac"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("sample_rate=16000"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("channels=1"))) << out.toStdString();
        const double duration = out.section(QStringLiteral("duration="), 1).trimmed().toDouble();
        EXPECT_NEAR(duration, 2.0, 0.1) << out.toStdString();
    }
}

// A recording is left as it stood when its process died: whatever the moment, the file reads
// back the audio written so far, up to its last half second, from its first sample on.
TEST(AacFileWriter, AFileCutAtAnyMomentReadsBackWhatWasWritten)
{
    const QString path = test::TestEnvironment::root() + QStringLiteral("/cut.m4a");
    const QString left = test::TestEnvironment::root() + QStringLiteral("/left.m4a");
    AacFileWriter writer;
    ASSERT_TRUE(writer.open(path, 16000, 1, AacFileWriter::SampleFormat::int16));
    const QByteArray pcm = test::MicFeeder::sine(4.0, 0.3);
    std::vector<float> expected;
    for (qsizetype i = 0; i < pcm.size(); i += 2)
        expected.push_back(float(*reinterpret_cast<const qint16*>(pcm.constData() + i)) / 32768.0f);
    double secondsWritten = 0;
    // Cut at each delivery of 20 ms, as the microphone gives them.
    for (qsizetype pos = 0; pos < pcm.size(); pos += 640) {
        ASSERT_TRUE(writer.write(pcm.mid(pos, 640)));
        secondsWritten += 0.02;
        const auto read = AudioFileConverter::decode16kMono(copyAsLeft(path, left));
        if (secondsWritten < 0.6) {
            // Nothing or the first fragment: never a file that fails to read past its start.
            if (read.has_value()) {
                EXPECT_LE(double(read->size()) / 16000, secondsWritten + 0.01);
            }
            continue;
        }
        ASSERT_TRUE(read.has_value()) << secondsWritten << " s: " << read.error().localizedDescription().toStdString();
        const double heard = double(read->size()) / 16000;
        EXPECT_LE(heard, secondsWritten + 0.01) << secondsWritten;
        EXPECT_GE(heard, secondsWritten - 0.5 - 0.2) << "at most a fragment and the encoder's delay are lost";
        EXPECT_NEAR(AudioFileConverter::durationSeconds(left), heard, 0.07) << secondsWritten;
    }
    // From its first sample: the encoder's delay is not read as audio.
    const auto whole = AudioFileConverter::decode16kMono(copyAsLeft(path, left));
    ASSERT_TRUE(whole.has_value());
    double product = 0, heardEnergy = 0, recordedEnergy = 0;
    for (size_t i = 0; i < std::min<size_t>(whole->size(), 16000); ++i) {
        product += double((*whole)[i]) * expected[i];
        heardEnergy += double((*whole)[i]) * (*whole)[i];
        recordedEnergy += double(expected[i]) * expected[i];
    }
    EXPECT_GT(product / std::sqrt(heardEnergy * recordedEnergy), 0.9) << "in step with what was recorded";

    // Cut inside a fragment too (the disk filled up): what stands before the cut reads.
    const qint64 size = QFileInfo(path).size();
    for (const qint64 cut : {size / 2 + 17, size - 5, size * 3 / 4 + 101}) {
        const auto read = AudioFileConverter::decode16kMono(copyAsLeft(path, left, cut));
        ASSERT_TRUE(read.has_value()) << cut << ": " << read.error().localizedDescription().toStdString();
        EXPECT_GT(read->size(), size_t(16000)) << cut;
    }

    ASSERT_TRUE(writer.finish());
    const auto finished = AudioFileConverter::decode16kMono(path);
    ASSERT_TRUE(finished.has_value());
    // All of it, and at most the encoder's padding of its last block after it.
    EXPECT_GE(finished->size(), size_t(64000));
    EXPECT_LT(finished->size(), size_t(64000 + 1024)) << "the finished file holds it all, once";
    EXPECT_NEAR(AudioFileConverter::durationSeconds(path), 4.0, 0.07);
}

} // namespace tirn

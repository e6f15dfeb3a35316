#include "media/AacFileWriter.h"

#include "MicFeeder.h"
#include "media/AudioFileConverter.h"
#include "media/RecordingTail.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cmath>
#include <csignal>

#include <gtest/gtest.h>
#include <sys/resource.h>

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

// A process killed at any moment loses at most what the encoder still held: the first audio is
// in the file as soon as it is encoded, and every delivery's encoded frames are in the file when
// the write returns, whatever the size of the deliveries.
TEST(AacFileWriter, WhatACrashCanLoseStaysUnderAQuarterSecond)
{
    const QString path = test::TestEnvironment::root() + QStringLiteral("/crash.m4a");
    const QString left = test::TestEnvironment::root() + QStringLiteral("/crash-left.m4a");
    const QByteArray pcm = test::MicFeeder::sine(2.0, 0.3);
    for (const int deliveryMs : {10, 20, 100}) {
        AacFileWriter writer;
        ASSERT_TRUE(writer.open(path, 16000, 1, AacFileWriter::SampleFormat::int16));
        const qsizetype step = deliveryMs * 32;
        double secondsWritten = 0;
        double worst = 0;
        for (qsizetype pos = 0; pos < pcm.size(); pos += step) {
            ASSERT_TRUE(writer.write(pcm.mid(pos, step)));
            secondsWritten += deliveryMs / 1000.0;
            const auto read = AudioFileConverter::decode16kMono(copyAsLeft(path, left));
            const double heard = read.has_value() ? double(read->size()) / 16000 : 0.0;
            EXPECT_LE(heard, secondsWritten + 0.01) << deliveryMs << " ms: " << secondsWritten;
            EXPECT_NEAR(writer.keptSeconds(), heard, 0.01) << deliveryMs << " ms: " << secondsWritten;
            worst = std::max(worst, secondsWritten - heard);
        }
        EXPECT_LT(worst, 0.25) << "deliveries of " << deliveryMs << " ms";
        ASSERT_TRUE(writer.finish());
    }
}

// With its tail file beside it, a recording left at any moment by a process killed then gives
// back all it was given, from its first delivery on: the tail is folded into the file.
TEST(AacFileWriter, WithItsTailAFileCutAtAnyMomentGivesBackAllItWasGiven)
{
    const QString path = test::TestEnvironment::root() + QStringLiteral("/tailed.m4a");
    const QString tail = RecordingTail::pathFor(path);
    const QString left = test::TestEnvironment::root() + QStringLiteral("/tailed-left.m4a");
    const QString leftTail = RecordingTail::pathFor(left);
    const QByteArray pcm = test::MicFeeder::sine(1.5, 0.3);
    AacFileWriter writer;
    writer.setTailFile(tail);
    ASSERT_TRUE(writer.open(path, 16000, 1, AacFileWriter::SampleFormat::int16));
    ASSERT_TRUE(QFileInfo::exists(tail));
    double secondsWritten = 0;
    for (qsizetype pos = 0; pos < pcm.size(); pos += 640) {
        ASSERT_TRUE(writer.write(pcm.mid(pos, 640)));
        secondsWritten += 0.02;
        copyAsLeft(path, left);
        copyAsLeft(tail, leftTail);
        ASSERT_TRUE(RecordingTail::foldInto(left, leftTail)) << secondsWritten;
        EXPECT_FALSE(QFileInfo::exists(leftTail)) << "folded in";
        const auto read = AudioFileConverter::decode16kMono(left);
        ASSERT_TRUE(read.has_value()) << secondsWritten << " s: " << read.error().localizedDescription().toStdString();
        const double heard = double(read->size()) / 16000;
        EXPECT_GE(heard, secondsWritten - 0.005) << "nothing given is lost, at " << secondsWritten;
        EXPECT_LE(heard, secondsWritten + 0.07) << secondsWritten;
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_FALSE(QFileInfo::exists(tail)) << "a finished file needs no tail";
}

// A write the system refuses (here a file-size limit, as a full disk refuses one) leaves the file
// ending at its last whole fragment, readable up to there, and the writer says what it keeps.
TEST(AacFileWriter, ARefusedWriteCutsTheFileAtItsLastWholeFragment)
{
    const QString path = test::TestEnvironment::root() + QStringLiteral("/refused.m4a");
    const QByteArray pcm = test::MicFeeder::sine(6.0, 0.3);
    // Beyond the limit a write fails with EFBIG rather than ending the process.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit tight {
        12000, limit.rlim_max
    };

    AacFileWriter writer;
    ASSERT_TRUE(writer.open(path, 16000, 1, AacFileWriter::SampleFormat::int16));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    double secondsWritten = 0;
    double refusedAt = -1;
    for (qsizetype pos = 0; pos < pcm.size(); pos += 640) {
        const bool written = writer.write(pcm.mid(pos, 640));
        secondsWritten += 0.02;
        if (!written && refusedAt < 0)
            refusedAt = secondsWritten;
        if (refusedAt >= 0) {
            EXPECT_FALSE(written) << "nothing more is taken once the file was cut";
        }
    }
    EXPECT_FALSE(writer.finish());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ::sigaction(SIGXFSZ, &before, nullptr);

    ASSERT_GT(refusedAt, 0) << "the limit was reached";
    EXPECT_EQ(writer.writeError(), EFBIG);
    EXPECT_LE(QFileInfo(path).size(), 12000);
    const double kept = writer.keptSeconds();
    EXPECT_GT(kept, 1.0);
    EXPECT_LE(kept, refusedAt);
    const auto read = AudioFileConverter::decode16kMono(path);
    ASSERT_TRUE(read.has_value()) << read.error().localizedDescription().toStdString();
    EXPECT_NEAR(double(read->size()) / 16000, kept, 0.01) << "it reads back what it says it keeps";
    EXPECT_NEAR(AudioFileConverter::durationSeconds(path), kept, 0.07);
}

} // namespace tirn

#include "media/AacFileWriter.h"

#include "MicFeeder.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace tirn {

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

} // namespace tirn

// Files a user may drop or pick: only regular files with decodable audio pass, and nothing
// that could block a reader (a pipe) is ever opened.
#include "media/AudioFileProbe.h"

#include "media/AudioFileConverter.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QString makePath(const QString& name)
{
    return QDir(test::TestEnvironment::root()).filePath(name);
}

// The file is closed when f goes out of scope, so the bytes are written out before the caller
// probes the path.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = makePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Reduces a result to one number, with 0 for an accepted file, so that a file wrongly let through
// shows up as a mismatch in the table of refusals. A failure must carry a generic error, because
// it is dereferenced unchecked.
int code(const Expected<AudioFileInfo, Failure>& r)
{
    return r ? 0 : r.error().genericError()->code;
}

} // namespace

TEST(AudioFileProbe, AcceptsAudioAndRefusesEverythingElse)
{
    const auto speech = test::speechSamples();
    const QString wav = makePath(QStringLiteral("dictée.wav"));
    ASSERT_TRUE(test::writeWav(wav, speech));
    const QString m4a = makePath(QStringLiteral("memo.m4a"));
    std::vector<float> floats(speech.begin(), speech.end());
    // Brings 16-bit samples into the range from -1 up to just under 1: -32768 becomes -1.0 and
    // 16384 becomes 0.5.
    for (float& f : floats)
        f /= 32768.0f;
    ASSERT_TRUE(AudioFileConverter::writeAac(m4a, floats.data(), floats.size(), 40000));
    const QString link = makePath(QStringLiteral("lien.wav"));
    // A link is judged by its target, so this one has to pass like the recording it points to.
    ASSERT_EQ(::symlink(QFile::encodeName(wav).constData(), QFile::encodeName(link).constData()), 0);

    const QString text = writeFile(QStringLiteral("notes.txt"), "Bonjour, ceci est un texte.\n");
    const QString empty = writeFile(QStringLiteral("vide.wav"), {});
    // An audio extension over bytes that are no audio: the name alone must not get a file
    // accepted.
    const QString fakeMp3 = writeFile(QStringLiteral("faux.mp3"), QByteArray(4096, 'x'));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString png = makePath(QStringLiteral("image.png"));
    ASSERT_TRUE(image.save(png));
    // A playlist names other files; the probe does not follow it.
    const QString playlist =
        writeFile(QStringLiteral("liste.m3u8"),
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + QFile::encodeName(wav) + "\n#EXT-X-ENDLIST\n");
    // Named like a recording, yet refused for being a folder, before its content matters.
    const QString folder = makePath(QStringLiteral("dossier.wav"));
    ASSERT_TRUE(QDir().mkpath(folder));

    // The samples run at 16000 a second, so 32000 of them would last 2 s.
    const double seconds = double(speech.size()) / 16000.0;
    const auto fromWav = AudioFileProbe::probe(wav);
    ASSERT_TRUE(fromWav) << fromWav.error().localizedDescription().toStdString();
    EXPECT_NEAR(fromWav->durationSeconds, seconds, 0.05);
    const auto fromM4a = AudioFileProbe::probe(m4a);
    ASSERT_TRUE(fromM4a);
    // The tolerance is wider than for the WAV because AAC works in whole blocks of samples and
    // pads the ends, which shifts the length a little.
    EXPECT_NEAR(fromM4a->durationSeconds, seconds, 0.2);
    EXPECT_TRUE(AudioFileProbe::probe(link));

    // The two codes split the cases: notAudio for a regular file without decodable sound,
    // notRegularFile where the path leads to no regular file, be it a folder, a missing file or an
    // empty path.
    const struct {
        QString path;
        int code;
    } refused[] = {
        {text, AudioFileProbe::notAudio},
        {empty, AudioFileProbe::notAudio},
        {fakeMp3, AudioFileProbe::notAudio},
        {png, AudioFileProbe::notAudio},
        {playlist, AudioFileProbe::notAudio},
        {folder, AudioFileProbe::notRegularFile},
        {makePath(QStringLiteral("absent.wav")), AudioFileProbe::notRegularFile},
        {QString(), AudioFileProbe::notRegularFile},
    };
    for (const auto& c : refused) {
        const auto r = AudioFileProbe::probe(c.path);
        EXPECT_EQ(code(r), c.code) << c.path.toStdString();
        // error() may be read only on a refusal. The check above does not stop the test, so a file
        // wrongly accepted still reaches this point and the remaining cases still run.
        if (!r) {
            EXPECT_FALSE(r.error().localizedDescription().isEmpty());
        }
    }
    // The message shown to the user gives the file's name without its folder.
    EXPECT_EQ(AudioFileProbe::probe(text).error().localizedDescription(),
              QStringLiteral("« notes.txt » n'est pas un fichier audio lisible."));
}

TEST(AudioFileProbe, APipeWithNoWriterIsRefusedAtOnce)
{
    const QString fifo = makePath(QStringLiteral("tube.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Started once the pipe exists, so the time measured covers only the probe and the wait for
    // its result.
    QElapsedTimer clock;
    clock.start();
    const auto r = test::await(AudioFileProbe::probeInBackground(fifo));
    EXPECT_EQ(code(r), AudioFileProbe::notRegularFile);
    // Opening a pipe without a writer would block for ever; the probe never opens it.
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace tirn

/*
 * Runs the shared SilenceTrimmer on generated recordings and checks its three outcomes: trimmed,
 * empty and unchanged. Each test writes a source file, awaits the trim, then looks at the outcome,
 * the debug log and the temporary folder. The trimmer is one object for the whole process, so its
 * loaded model and any model path override carry over from one call to the next. The log is shared
 * as well, which is why it is erased before lines are counted.
 */
#include "speech/local/SilenceTrimmer.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "media/AudioFileConverter.h"
#include "speech/CloudRequest.h"
#include "speech/UploadCompression.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tirn;
using TrimKind = SilenceTrimmer::Outcome::Kind;

namespace {

QString fixture(const QString& name, const std::vector<int16_t>& samples)
{
    const QString path = test::TestEnvironment::root() + QLatin1Char('/') + name;
    test::writeWav(path, samples);
    return path;
}

int linesWith(const QString& text)
{
    return int(readDebugLog().count(text));
}

// Erasing the log before each test makes every line count start from zero.
class SilenceTrimmerTest : public ::testing::Test {
protected:
    void SetUp() override { deleteDebugLog(); }
};

TEST_F(SilenceTrimmerTest, SpeechPaddedWithSilenceIsTrimmed)
{
    const auto speech = test::speechSamples();
    // At 16 kHz the padding is 48,000 samples before the speech and 64,000 after it, 7 seconds
    // that the trim should mostly remove.
    const auto all = test::concat({test::silence(3.0), speech, test::silence(4.0)});
    const QString source = fixture(QStringLiteral("padded.wav"), all);

    const auto outcome = test::await(SilenceTrimmer::shared().trim(source));
    ASSERT_EQ(outcome.kind, TrimKind::trimmed);
    const QFileInfo trimmed(outcome.file);
    EXPECT_EQ(trimmed.absolutePath(), AppPaths::tempDir());
    // The name is "vad-" and an upper-case UUID, which keeps the files of separate trims apart.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^vad-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"))
            .match(trimmed.fileName())
            .hasMatch())
        << trimmed.fileName().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(outcome.file).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the recording may be read and
    // written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto probed = test::ffprobe(outcome.file);
    EXPECT_EQ(probed.codec, QStringLiteral("aac"));
    EXPECT_EQ(probed.sampleRate, 16000);
    EXPECT_EQ(probed.channels, 1);
    EXPECT_GT(probed.duration, 1.0);
    // The upper bound is the speech alone plus half a second, so keeping much of the 7 seconds of
    // padding would fail here.
    EXPECT_LT(probed.duration, double(speech.size()) / 16000.0 + 0.5);

    const QString log = readDebugLog();
    const auto line =
        QRegularExpression(
            QStringLiteral("\\[FLOW\\] VAD trim: (\\d+) → (\\d+) échantillons \\((\\d+)% silence retiré\\)"))
            .match(log);
    ASSERT_TRUE(line.hasMatch()) << log.toStdString();
    const qint64 n = line.captured(1).toLongLong();
    const qint64 k = line.captured(2).toLongLong();
    EXPECT_EQ(n, qint64(all.size()));
    // The percentage is cut, not rounded: with n = 150000 and k = 50000 the share removed is
    // 66.67, logged as 66. The expression has to match the trimmer's own arithmetic, or the two
    // may differ by one.
    EXPECT_EQ(line.captured(3).toLongLong(), qint64((1.0 - double(k) / double(n)) * 100.0));
    // The log was emptied in SetUp, so this counts a load made during this test; the shared
    // trimmer must not have loaded its model earlier in the process.
    EXPECT_EQ(linesWith(QStringLiteral("VAD: modèle chargé depuis le bundle (aucun téléchargement)")), 1);

    // A second trim of the same recording gives a file of its own, with the model kept.
    const auto again = test::await(SilenceTrimmer::shared().trim(source));
    ASSERT_EQ(again.kind, TrimKind::trimmed);
    EXPECT_NE(again.file, outcome.file);
    // Still one line after two trims: the second one reused the loaded model.
    EXPECT_EQ(linesWith(QStringLiteral("VAD: modèle chargé")), 1);

    // What the dispatcher does with it: send it (compressed when large) and remove both.
    for (const QString& f : {outcome.file, again.file}) {
        const auto copy = test::await(cloud_request::compressIfLarge(f));
        cloud_request::removeTemporaryFile(copy);
        cloud_request::removeTemporaryFile(f);
    }
    // Other tests here also expect no "vad-" files, so one left behind could make them fail in the
    // same process.
    EXPECT_TRUE(test::filesWithPrefix(AppPaths::tempDir(), QStringLiteral("vad-")).isEmpty());
    EXPECT_TRUE(test::filesWithPrefix(AppPaths::tempDir(), QStringLiteral("tirn-upload-")).isEmpty());
}

TEST_F(SilenceTrimmerTest, PureSilenceHasNoSpeech)
{
    const QString source = fixture(QStringLiteral("silence.wav"), test::silence(3.0));
    const auto outcome = test::await(SilenceTrimmer::shared().trim(source));
    // Silence throughout is an outcome of its own, so a caller can tell "nothing was said" from
    // "could not trim". It leaves neither a trim line nor an output file.
    EXPECT_EQ(outcome.kind, TrimKind::empty);
    EXPECT_EQ(linesWith(QStringLiteral("VAD trim")), 0);
    EXPECT_TRUE(test::filesWithPrefix(AppPaths::tempDir(), QStringLiteral("vad-")).isEmpty());
}

TEST_F(SilenceTrimmerTest, TenthOfASecondIsLeftAloneWithoutALine)
{
    // 1,600 samples skip the detector; 1,601 go through it (and, silent, hold no speech).
    const QString exactly = fixture(QStringLiteral("short.wav"), test::silence(0.1));
    const auto outcome = test::await(SilenceTrimmer::shared().trim(exactly));
    EXPECT_EQ(outcome.kind, TrimKind::unchanged);
    // An unchanged outcome names the caller's own recording, not a temporary copy, so it must not
    // be deleted as one.
    EXPECT_EQ(outcome.file, exactly);
    auto longer = test::silence(0.1);
    longer.push_back(0);
    EXPECT_EQ(test::await(SilenceTrimmer::shared().trim(fixture(QStringLiteral("longer.wav"), longer))).kind,
              TrimKind::empty);
    EXPECT_EQ(linesWith(QStringLiteral("VAD trim")), 0);
}

TEST_F(SilenceTrimmerTest, CorruptOrMissingFileIsUnchangedWithTheFailureLine)
{
    const QString corrupt = test::TestEnvironment::root() + QStringLiteral("/corrupt.m4a");
    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file opens and has a plausible size, but 50,000 identical bytes are no audio container,
    // so the failure comes from decoding. The missing path fails earlier, and both must end the
    // same way.
    f.write(QByteArray(50000, '\x17'));
    f.close();
    for (const QString& file : {corrupt, test::TestEnvironment::root() + QStringLiteral("/missing.wav")}) {
        // Without erasing the log on each pass, the second file would find two failure lines
        // instead of one.
        deleteDebugLog();
        const auto outcome = test::await(SilenceTrimmer::shared().trim(file));
        EXPECT_EQ(outcome.kind, TrimKind::unchanged);
        EXPECT_EQ(outcome.file, file);
        const QString log = readDebugLog();
        // The reason between the parentheses depends on the error, so only the fixed text on
        // either side of it is checked.
        EXPECT_EQ(linesWith(QStringLiteral("[FLOW] VAD trim échoué (")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(") — fichier complet utilisé")));
    }
    EXPECT_TRUE(test::filesWithPrefix(AppPaths::tempDir(), QStringLiteral("vad-")).isEmpty());
}

TEST_F(SilenceTrimmerTest, UnloadableModelFallsBackAndIsTriedAgain)
{
    const QString source = fixture(QStringLiteral("padded.wav"),
                                   test::concat({test::silence(3.0), test::speechSamples(), test::silence(3.0)}));
    // Pointing the shared trimmer at an absent file makes the model load fail while the recording
    // itself stays readable.
    SilenceTrimmer::shared().setModelPathForTesting(test::TestEnvironment::root() + QStringLiteral("/no-model.onnx"));
    EXPECT_EQ(test::await(SilenceTrimmer::shared().trim(source)).kind, TrimKind::unchanged);
    EXPECT_EQ(linesWith(QStringLiteral("VAD trim échoué (")), 1);
    // The override must be undone here: it sits in the process-wide trimmer and would make later
    // trims fail too.
    SilenceTrimmer::shared().setModelPathForTesting(QString());
    // The same source is now trimmed, which shows that a failed load is not remembered as final.
    EXPECT_EQ(test::await(SilenceTrimmer::shared().trim(source)).kind, TrimKind::trimmed);
}

} // namespace

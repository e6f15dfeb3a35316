// The real program records onto a disk that fills up in the middle of a dictation (a small disk
// of the test's own, mounted where recordings go): the take is cut there and said so, nothing is
// sent or pasted, and what was said until then waits in the history, with the length it keeps,
// for the user's "Relancer"; the user's next press, a moment later or long after while they go on
// speaking, stops nothing new. Dictated from the toggle shortcut on an X server of the test's own,
// from the virtual microphone, to a fake vendor on loopback.
#include "RealProgramDictation.h"
#include "app/StoredRecords.h"
#include "dictation/PendingWait.h"
#include "dictation/RecordingsFolder.h"
#include "media/AudioFileConverter.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

// How long after the cut the user, still speaking, presses to stop.
struct PressAfterTheCut {
    const char* name;
    std::chrono::milliseconds after;
};

void PrintTo(const PressAfterTheCut& press, std::ostream* os)
{
    *os << press.name;
}

class FullDiskEndToEndTest : public ::testing::TestWithParam<PressAfterTheCut>, protected test::RealProgramDictation {
protected:
    // Writes `path` until the disk refuses more.
    static void fillTheDisk(const QString& path)
    {
        QFile filler(path);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size() && filler.flush()) {}
    }

    void SetUp() override
    {
        prepare();
        server.reply(groqSpeechPath, 200, R"({"text":"go forward ten meters"})");
    }
    void TearDown() override { feeder.reset(); }
};

TEST_P(FullDiskEndToEndTest, ATakeCutByAFullDiskIsToldAndKept)
{
    test::SmallDisk disk(RecordingsFolder::root(), 1024);
    if (!disk.isReady())
        GTEST_SKIP() << qPrintable(disk.problem());
    const QString cut = QStringLiteral("APP enregistrement coupé : disque plein");
    {
        test::AppProcess app;
        if (!launchAndSayTheSentence(app))
            return;
        // Another program fills the disk; the user goes on, and the program ends the take as soon
        // as its recording cannot be written, and says so.
        fillTheDisk(QDir(RecordingsFolder::root()).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(app.waitForLogLine(cut, 20s)) << qPrintable(app.standardError());
        ASSERT_TRUE(test::spinUntil(
            [] {
                const auto rows = test::storedRecords<Transcription>();
                return !rows.empty() && rows.front()->isOfflinePending();
            },
            10s))
            << "kept in the history";
        // The user, who had not seen the cut, goes on speaking and presses to stop: the press is the
        // stop it was meant to be, said so, and no new recording starts on the full disk.
        test::spinFor(GetParam().after);
        ASSERT_TRUE(pressShortcut());
        EXPECT_TRUE(app.waitForLogLine(QStringLiteral("premier appui après la coupure"), 5s));
        test::spinFor(1500ms);
        EXPECT_TRUE(recordingsLeft().isEmpty())
            << "recording again: " << recordingsLeft().join(QLatin1Char(' ')).toStdString();
        app.stop();
    }
    feeder.reset();
    EXPECT_EQ(server.requestCount(), 0u) << "a cut take is neither sent nor pasted";

    const std::vector<std::shared_ptr<Transcription>> dictations = test::storedRecords<Transcription>();
    ASSERT_EQ(dictations.size(), 1u);
    const Transcription& kept = *dictations.front();
    const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->kind(), PendingWait::Kind::cut) << "it says its recording was cut";
    EXPECT_TRUE(wait->waitsForTheUser()) << "sent only by the user's Relancer";
    EXPECT_EQ(heardInQueuedAudio(kept), QStringLiteral("go forward ten meters")) << "what was said is kept";
    const std::optional<PendingMeta> meta =
        PendingMeta::fromJson(kept.pendingRetryMetaJSON.value_or(QString()).toUtf8());
    ASSERT_TRUE(meta.has_value());
    const double heard = AudioFileConverter::durationSeconds(
        QDir(OfflineTranscriptionQueue::pendingFolderURL()).filePath(meta->audioFile));
    EXPECT_NEAR(kept.duration, heard, 0.1) << "the length kept";
    EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Press, FullDiskEndToEndTest,
                         ::testing::Values(PressAfterTheCut{"aMomentLater", 0ms},
                                           PressAfterTheCut{"tenSecondsLater", 10s}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn

// The real program asked to end while the user speaks (a logout's SIGTERM, SIGHUP, Ctrl+C in its
// terminal, or "Quitter Tirn") keeps the dictation: its end stops the recording within its bound
// and leaves the dictation waiting in the offline queue with the words said, sent only when the
// user relaunches it. A dictation recognised live keeps its words the same way, also when the
// program is killed.
#include "RealProgramDictation.h"
#include "app/NoteTyping.h"
#include "app/StoredRecords.h"
#include "dictation/ModeChoice.h"
#include "dictation/PendingWait.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelStore.h"
#include "support/EndRequests.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

class EndDuringARecordingEndToEndTest : public ::testing::TestWithParam<int>, protected test::RealProgramDictation {
protected:
    void SetUp() override
    {
        prepare();
        server.reply(groqSpeechPath, 200, R"({"text":"go forward ten meters"})");
    }
    void TearDown() override { feeder.reset(); }
};

TEST_P(EndDuringARecordingEndToEndTest, TheDictationWaitsWithItsWords)
{
    {
        test::AppProcess app;
        if (!launchAndSayTheSentence(app))
            return;
        ASSERT_TRUE(askTheEnd(app, GetParam(), false));
        ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "an orderly end, not a death by the signal";
        EXPECT_EQ(app.exitCode(), 0) << "the end kept within its bound";
    }
    feeder.reset();
    EXPECT_EQ(server.requestCount(), 0u) << "nothing is sent while the run ends";
    const std::vector<std::shared_ptr<Transcription>> dictations = test::storedRecords<Transcription>();
    ASSERT_EQ(dictations.size(), 1u) << "the dictation is in the history as the run ends";
    const Transcription& kept = *dictations.front();
    EXPECT_TRUE(kept.isOfflinePending()) << "waiting in the offline queue";
    const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->kind(), PendingWait::Kind::interrupted) << "it says it was interrupted";
    EXPECT_TRUE(wait->waitsForTheUser()) << "sent only by the user's Relancer";
    EXPECT_GT(kept.duration, 3.0);
    EXPECT_EQ(heardInQueuedAudio(kept), QStringLiteral("go forward ten meters")) << "what the user said is kept";
    EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();

    // The next launch leaves it to the user.
    test::AppProcess next;
    launch(next);
    if (HasFatalFailure())
        return;
    test::spinFor(2s);
    EXPECT_EQ(server.requestCount(), 0u) << "nothing is sent again on its own";
    EXPECT_EQ(test::storedRecords<Transcription>().size(), 1u) << "once";

    // "Relancer", on the history page, sends it, once.
    relaunchTheNewestDictation();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(theOneDictationIsDone(15s)) << "transcribed";
    test::spinFor(1s);
    EXPECT_EQ(server.requestCount(), 1u) << "sent once";
    const std::vector<std::shared_ptr<Transcription>> done = test::storedRecords<Transcription>();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.front()->text, QStringLiteral("go forward ten meters"));
    next.stop();
}

INSTANTIATE_TEST_SUITE_P(Ends, EndDuringARecordingEndToEndTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, test::quitterTirn), test::endRequestName);

// A mode of the system recogniser, live, is the active one; the end is a signal, or a kill.
class EndDuringALiveDictationEndToEndTest : public ::testing::TestWithParam<int>, protected test::RealProgramDictation {
protected:
    void SetUp() override
    {
        prepare();
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        auto live = std::make_shared<TranscriptionMode>();
        live->name = QStringLiteral("En direct");
        live->transcriptionProviderRaw = QStringLiteral("apple");
        live->transcriptionModel = QStringLiteral("apple-on-device");
        live->language = QStringLiteral("en-US");
        live->liveTranscription = true;
        (*store)->mainContext().insert(live);
        ASSERT_TRUE((*store)->mainContext().save());
        ModeChoice::storeSharedModeID(live->id, SharedDefaultsKey::activeModeID);
    }
    void TearDown() override { feeder.reset(); }
};

TEST_P(EndDuringALiveDictationEndToEndTest, TheWordsSaidWait)
{
    {
        test::AppProcess app;
        if (!launchAndSayTheSentence(app))
            return;
        ASSERT_TRUE(app.sendSignal(GetParam()));
        ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
        if (GetParam() != SIGKILL) {
            EXPECT_EQ(app.exitCode(), 0) << "the end kept within its bound";
        }
    }
    feeder.reset();
    if (GetParam() == SIGKILL) {
        // The next launch finds what the killed run left; it tells earlier runs' files by the second.
        test::spinFor(1100ms);
        test::AppProcess next;
        launch(next);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(test::spinUntil([] { return !test::storedRecords<Transcription>().empty(); }, 15s));
        next.stop();
    }
    const std::vector<std::shared_ptr<Transcription>> dictations = test::storedRecords<Transcription>();
    ASSERT_EQ(dictations.size(), 1u) << "the dictation is in the history";
    const Transcription& kept = *dictations.front();
    EXPECT_TRUE(kept.isOfflinePending()) << "waiting for the user's Relancer";
    EXPECT_EQ(kept.modeName, QStringLiteral("En direct"));
    EXPECT_EQ(heardInQueuedAudio(kept), QStringLiteral("go forward ten meters")) << "what the user said is kept";
    EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, EndDuringALiveDictationEndToEndTest, ::testing::Values(SIGTERM, SIGKILL),
                         test::endRequestName);

} // namespace tirn

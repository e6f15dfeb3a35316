// The real program killed in the middle of a dictation (kill -9: a crash, a power cut) loses
// nothing the user said: killed while the user speaks or while the vendor answers, the next
// launch keeps the recording in the offline queue, where it waits for "Relancer"; killed while
// the paste waits for the user's keys, the dictation is already in the history, once. Dictated
// from the toggle shortcut on an X server of the test's own, from the virtual microphone, to a
// fake vendor on loopback.
#include "RealProgramDictation.h"
#include "app/StoredRecords.h"
#include "dictation/PendingWait.h"

#include <atomic>
#include <csignal>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

// Where the kill comes: while the user speaks, while the vendor has not answered yet, or while
// the paste waits for a key the user still holds.
enum class KilledDuring { recording, vendorAnswer, pasteWait };

class InterruptedDictationEndToEndTest : public ::testing::TestWithParam<KilledDuring>,
                                         protected test::RealProgramDictation {
protected:
    std::atomic<bool> answerHeld{true};
    std::atomic<bool> answered{false};

    void SetUp() override { prepare(); }

    void TearDown() override
    {
        answerHeld = false;
        feeder.reset();
    }

    // Stops the dictation, and waits for the moment of the kill: the vendor's hold, or the
    // paste's wait for a key the user still holds, once the dictation is on disk.
    void stopAndAwaitTheKill(KilledDuring when)
    {
        ASSERT_TRUE(pressShortcut());
        if (when == KilledDuring::pasteWait) {
            // The user still holds a key: the paste waits for it.
            ASSERT_TRUE(display.xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}));
        }
        ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }, 15s)) << "sent to the vendor";
        if (when == KilledDuring::pasteWait) {
            // Killed as soon as the dictation is on disk, within the paste's wait (1.5 s at most)
            // unless a loaded machine took longer than that to save it.
            ASSERT_TRUE(test::spinUntil([&] { return answered.load(); }, 10s));
            ASSERT_TRUE(test::spinUntil([] { return !test::storedRecords<Transcription>().empty(); }, 10s))
                << "saved before its paste";
        } else {
            test::spinFor(300ms);
        }
    }
};

TEST_P(InterruptedDictationEndToEndTest, TheDictationOutlivesTheKill)
{
    const KilledDuring when = GetParam();
    // The vendor answers only when told to (killed while it waits), or after a moment.
    server.on(groqSpeechPath, [this, when](const httplib::Request&, httplib::Response& res) {
        const auto limit = std::chrono::steady_clock::now() + (when == KilledDuring::vendorAnswer ? 30s : 300ms);
        while (answerHeld && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
        res.set_content(R"({"text":"go forward ten meters"})", "application/json");
        answered = true;
    });

    {
        test::AppProcess app;
        if (!launchAndSayTheSentence(app))
            return;
        // Killed while it still records, the last word said a moment before; or after the stop.
        if (when != KilledDuring::recording)
            stopAndAwaitTheKill(when);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(app.sendSignal(SIGKILL));
        ASSERT_TRUE(app.waitForExit(10s));
        if (when == KilledDuring::pasteWait)
            display.xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    }
    feeder.reset();
    answerHeld = false;
    // Start-up tells the files of earlier runs by their time, to the second.
    test::spinFor(1100ms);

    test::AppProcess next;
    launch(next);
    if (HasFatalFailure())
        return;
    std::vector<std::shared_ptr<Transcription>> dictations;
    const bool found = test::spinUntil(
        [&] {
            dictations = test::storedRecords<Transcription>();
            return !dictations.empty();
        },
        15s);
    // Both start-up passes over the temporary folder are over.
    EXPECT_TRUE(test::spinUntil(
        [] { return test::debugLogLinesContaining(QStringLiteral("APP fichiers privés — ")).size() >= 2; }, 10s));
    test::spinFor(500ms);
    dictations = test::storedRecords<Transcription>();
    next.stop();
    ASSERT_TRUE(found) << "the dictation is in the history";
    ASSERT_EQ(dictations.size(), 1u) << "once";
    const Transcription& kept = *dictations.front();
    if (when == KilledDuring::pasteWait) {
        EXPECT_EQ(kept.text, QStringLiteral("go forward ten meters"));
        EXPECT_FALSE(kept.isOfflinePending());
    } else {
        EXPECT_TRUE(kept.isOfflinePending()) << "waiting in the offline queue";
        const std::optional<PendingWait> wait = PendingWait::ofJson(kept.pendingRetryMetaJSON);
        ASSERT_TRUE(wait.has_value());
        EXPECT_EQ(wait->kind(), PendingWait::Kind::interrupted);
        EXPECT_TRUE(wait->waitsForTheUser()) << "sent only by the user's Relancer";
        EXPECT_EQ(server.requestCount(), when == KilledDuring::recording ? 0u : 1u)
            << "nothing was sent again on its own";
        EXPECT_EQ(heardInQueuedAudio(kept), QStringLiteral("go forward ten meters")) << "what the user said is kept";
    }
    EXPECT_TRUE(recordingsLeft().isEmpty()) << recordingsLeft().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kills, InterruptedDictationEndToEndTest,
                         ::testing::Values(KilledDuring::recording, KilledDuring::vendorAnswer,
                                           KilledDuring::pasteWait),
                         [](const ::testing::TestParamInfo<KilledDuring>& info) {
                             switch (info.param) {
                             case KilledDuring::recording:
                                 return std::string("WhileTheUserSpeaks");
                             case KilledDuring::vendorAnswer:
                                 return std::string("WhileTheVendorAnswers");
                             default:
                                 return std::string("WhileThePasteWaits");
                             }
                         });

} // namespace tirn

// The real program stops a dictation while another program (the `sqlite3` shell) holds the
// store's write lock for ten seconds: the text is pasted as soon as it is transcribed, the window
// answers throughout, and the dictation reaches the store once the lock is let go. The paste
// goes to a Tk window.
#include "RealProgramDictation.h"
#include "app/StoredRecords.h"
#include "model/store/ModelStore.h"
#include "support/OtherProgramStoreLock.h"
#include "support/TkPasteTarget.h"
#include "support/WindowPing.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

class PasteWhileTheStoreIsHeldEndToEndTest : public ::testing::Test, protected test::RealProgramDictation {
protected:
    test::TkPasteTarget target{display};
};

TEST_F(PasteWhileTheStoreIsHeldEndToEndTest, TheDictationIsPastedAtOnceAndTheWindowAnswersThroughout)
{
    prepare();
    if (HasFatalFailure())
        return;
    server.reply(groqSpeechPath, 200, R"({"text":"go forward ten meters"})");
    ASSERT_TRUE(target.focus()) << "wish, with its window focused";
    test::AppProcess app;
    launch(app);
    if (HasFatalFailure())
        return;
    const std::optional<QString> window = test::largestWindow(display, QStringLiteral("tirn"));
    ASSERT_TRUE(window) << "the main window is on screen";
    ASSERT_TRUE(test::spinUntil([&] { return target.focus(); }, 10s)) << "the text field has the focus again";
    test::WindowPing ping(display.name(), xcb_window_t(window->toULong()));
    ASSERT_TRUE(ping.isReady());
    sayTheSentence();
    if (HasFatalFailure())
        return;

    test::OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.hold(10s)) << "the sqlite3 shell holds the store's write lock";
    ping.start();
    QElapsedTimer sinceTheStop;
    sinceTheStop.start();
    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(target.waitForText("go forward ten meters", 20s))
        << "pasted into the Tk window: " << target.printed().toStdString();
    const qint64 pastedAfter = sinceTheStop.elapsed();
    EXPECT_TRUE(lock.holding()) << "pasted while the lock was still held";
    EXPECT_LT(pastedAfter, 4000) << "the paste waited for the store";

    ASSERT_TRUE(lock.waitForRelease());
    ping.stop();
    feeder.reset();
    RecordProperty("pastedAfterMs", int(pastedAfter));
    RecordProperty("longestPingMs", int(ping.longestMs()));
    std::fprintf(stderr, "pasted after %lld ms; the window's longest answer took %lld ms (%d answers)\n",
                 static_cast<long long>(pastedAfter), static_cast<long long>(ping.longestMs()), ping.answers());
    EXPECT_GT(ping.answers(), 50) << "the window answered throughout";
    EXPECT_LT(ping.longestMs(), 500) << "the window stood still while the store was held";

    // Once the lock is gone, the dictation reaches the store.
    EXPECT_TRUE(test::spinUntil(
        [] {
            for (const auto& dictation : test::storedRecords<Transcription>())
                if (dictation->text == QStringLiteral("go forward ten meters"))
                    return true;
            return false;
        },
        15s));
}

} // namespace tirn

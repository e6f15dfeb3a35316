// The real program stops a dictation while another program (the `sqlite3` shell) holds the
// store's write lock for ten seconds: the text is pasted as soon as it is transcribed, the window
// answers throughout, and the dictation reaches the store once the lock is let go. The paste
// goes to a Tk window.
#include "RealProgramDictation.h"
#include "app/StoredRecords.h"
#include "model/store/ModelStore.h"
#include "support/OtherProgramStoreLock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

class PasteWhileTheStoreIsHeldEndToEndTest : public test::DictationIntoATkWindow {};

TEST_F(PasteWhileTheStoreIsHeldEndToEndTest, TheDictationIsPastedAtOnceAndTheWindowAnswersThroughout)
{
    test::AppProcess app;
    const std::unique_ptr<test::WindowPing> ping = sayTheSentenceBehind(target, app);
    if (!ping)
        return;

    test::OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.hold(10s)) << "the sqlite3 shell holds the store's write lock";
    ping->start();
    const std::optional<qint64> pastedAfter = stopAndAwaitThePaste(target);
    ASSERT_TRUE(pastedAfter);
    EXPECT_TRUE(lock.holding()) << "pasted while the lock was still held";
    EXPECT_LT(*pastedAfter, 4000) << "the paste waited for the store";

    ASSERT_TRUE(lock.waitForRelease());
    ping->stop();
    feeder.reset();
    reportAnswers(*ping, *pastedAfter);
    EXPECT_GT(ping->answers(), 50) << "the window answered throughout";
    EXPECT_LT(ping->longestMs(), 500) << "the window stood still while the store was held";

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

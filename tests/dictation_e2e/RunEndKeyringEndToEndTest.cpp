// The run ends (a log-out's signal, "Quitter Tirn") while a cloud dictation is being recorded, with
// a keyring that does not answer (locked, or busy while the session closes): the recording waits
// for the next launch, the end asks the keyring nothing, and nothing is left at work on a pool
// once the end is over, for the exit to take from under it.
#include "base/WorkerPool.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation_e2e/AppShortcutFixture.h"
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

class RunEndKeyringEndToEndTest : public AppShortcutFixture {
protected:
    void TearDown() override
    {
        keychain->holdReads(false);
        AppShortcutFixture::TearDown();
    }
};

TEST_F(RunEndKeyringEndToEndTest, TheEndDuringACloudRecordingLeavesNoKeyringReadBehind)
{
    recordFromTheShortcut(R"({"text": "rien"})");
    ASSERT_EQ(app->dictation().state(), RecordingState::recording);
    keychain->holdReads(true);
    const int readsBefore = keychain->readCount();

    ASSERT_TRUE(app->endRun());
    EXPECT_EQ(keychain->readCount(), readsBefore) << "the end began a keyring read that nobody awaits";
    EXPECT_TRUE(waitForEveryPool(std::chrono::steady_clock::now() + 2s)) << "a pool is still at work";
    EXPECT_FALSE(QDir(OfflineTranscriptionQueue::pendingFolderURL()).isEmpty()) << "the recording waits";
}

} // namespace tirn

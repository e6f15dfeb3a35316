#include "ui/shell/FirstFrameGate.h"

#include "support/Await.h"

#include <QPaintEvent>
#include <QWidget>

#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// A window that counts the frames it painted.
class CountedWindow : public QWidget {
public:
    int painted = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++painted; }
};

} // namespace

TEST(FirstFrameGate, TheWorkWaitsForTheWindowsFirstFrameThenRunsInOrder)
{
    FirstFrameGate gate(10min);
    CountedWindow window;
    std::vector<int> framesSeenByWork;
    gate.whenOpen([&] { framesSeenByWork.push_back(window.painted); });
    gate.whenOpen([&] { framesSeenByWork.push_back(-window.painted); });
    window.resize(200, 120);
    window.show();
    gate.watch(&window);
    EXPECT_TRUE(framesSeenByWork.empty()) << "nothing runs before the window is on screen";

    ASSERT_TRUE(test::spinUntil([&] { return gate.isOpen(); }, 30s));
    ASSERT_EQ(framesSeenByWork.size(), 2u);
    EXPECT_GE(framesSeenByWork[0], 1) << "the first frame was painted before the work started";
    EXPECT_EQ(framesSeenByWork[1], -framesSeenByWork[0]);

    // Once open, work runs at once.
    bool ranAtOnce = false;
    gate.whenOpen([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
}

// A start-up slower than the limit (a loaded machine, one core) before its window is shown:
// the limit counts from the window, so the work still waits for its first frame.
TEST(FirstFrameGate, TheLimitCountsFromTheWindowNotFromTheStartUpBeforeIt)
{
    FirstFrameGate gate(200ms);
    CountedWindow window;
    int framesSeenByWork = -1;
    gate.whenOpen([&] { framesSeenByWork = window.painted; });
    std::this_thread::sleep_for(400ms); // the rest of the start-up, without a turn of the event loop
    window.resize(200, 120);
    window.show();
    gate.watch(&window);
    ASSERT_TRUE(test::spinUntil([&] { return gate.isOpen(); }, 30s));
    EXPECT_GE(framesSeenByWork, 1) << "the first frame was painted before the work started";
}

TEST(FirstFrameGate, AWindowNeverShownLetsTheWorkGoAfterTheLimit)
{
    FirstFrameGate gate(50ms);
    CountedWindow window;
    bool ran = false;
    gate.whenOpen([&] { ran = true; });
    gate.watch(&window);
    EXPECT_FALSE(ran);
    ASSERT_TRUE(test::spinUntil([&] { return ran; }, 30s));
    EXPECT_EQ(window.painted, 0);
}

} // namespace tirn

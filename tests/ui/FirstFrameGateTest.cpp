#include "ui/shell/FirstFrameGate.h"

#include "support/Await.h"

#include <QPaintEvent>
#include <QWidget>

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

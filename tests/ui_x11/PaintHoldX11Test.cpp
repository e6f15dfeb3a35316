// Holding back the windows' drawing on the session's real X server: what a window is asked to
// draw meanwhile waits for the release, or for the hold's limit when nobody releases it, and
// what changes in it changes at once.
#include "support/Await.h"
#include "ui/common/PaintHold.h"

#include <QLabel>
#include <QPaintEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// A window that counts its drawings.
class CountedWindow : public QLabel {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QLabel::paintEvent(event);
    }
};

} // namespace

TEST(PaintHoldX11Test, AWindowAskedToDrawWhileHeldDrawsAtTheReleaseOrAtTheLimit)
{
    struct Case {
        const char* name;
        bool released; // by its holder, before the limit
    };
    for (const Case& c : {Case{"released", true}, Case{"never released", false}}) {
        SCOPED_TRACE(c.name);
        CountedWindow window;
        window.setText(QStringLiteral("Transcription…"));
        window.resize(240, 40);
        window.show();
        ASSERT_TRUE(test::spinUntil([&] { return window.paints > 0; }, 5s)) << "the window is drawn once shown";
        test::spinFor(100ms);

        PaintHold hold(400ms);
        hold.hold();
        const int before = window.paints;
        window.setText(QStringLiteral("Collé !"));
        test::spinFor(200ms);
        EXPECT_EQ(window.paints, before) << "nothing is drawn while held";
        EXPECT_EQ(window.text(), QStringLiteral("Collé !")) << "what the window shows changes at once";
        if (c.released)
            hold.release();
        EXPECT_TRUE(test::spinUntil([&] { return window.paints > before; }, c.released ? 100ms : 1s))
            << "what was asked meanwhile is drawn";
        EXPECT_FALSE(hold.held());
        // Drawing goes on as ever afterwards.
        const int after = window.paints;
        window.setText(QStringLiteral("Tirn"));
        EXPECT_TRUE(test::spinUntil([&] { return window.paints > after; }, 1s));
    }
}

} // namespace tirn

// When the start-up refreshes the widget totals, which read the whole history.
#include "core/StatsRefresher.h"
#include "model/store/ModelContainer.h"
#include "support/Await.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"

#include <QApplication>
#include <QEvent>

#include <atomic>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Notes whether the main window had painted when each refresh of the totals started.
class RefreshWatch : public QObject {
public:
    RefreshWatch()
    {
        stats_refresher_testing::setWorkerHook([this] {
            paintedWhenRefreshed.push_back(painted.load());
            ++refreshes;
        });
    }
    ~RefreshWatch() override { stats_refresher_testing::setWorkerHook({}); }

    std::atomic<bool> painted{false};
    std::atomic<int> refreshes{0};
    std::vector<bool> paintedWhenRefreshed; // written on the refresher's thread, read once it is idle

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && qobject_cast<const MainWindow*>(widget->window()))
            painted = true;
        return false;
    }
};

} // namespace

TEST(StartupTotals, TheTotalsAreReadOnceTheMainWindowHasPaintedAndAgainAfterAStoreUpgrade)
{
    RefreshWatch watch;
    qApp->installEventFilter(&watch);
    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    app->presentScenes();

    // The launch maintenance, which follows the window too, asks for them again at its end.
    ASSERT_TRUE(test::spinUntil([&] { return watch.refreshes.load() >= 1 && StatsRefresher::shared().isIdle(); }, 30s));
    EXPECT_TRUE(watch.paintedWhenRefreshed.front()) << "the totals were read while the window was still being built";

    // Rows an earlier version left without their derived values are counted once they have them.
    test::spinFor(500ms);
    const int before = watch.refreshes.load();
    Q_EMIT app->modelContainer().upgraded();
    EXPECT_TRUE(test::spinUntil([&] { return watch.refreshes.load() > before; }, 30s));
    ASSERT_TRUE(test::spinUntil([&] { return StatsRefresher::shared().isIdle(); }, 30s));
}

} // namespace tirn

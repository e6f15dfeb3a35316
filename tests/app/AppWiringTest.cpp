// What the start-up hands the one dictation controller and what it hands on to the services.
#include "dictation/MacDictationController.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "support/Await.h"
#include "ui/shell/TirnMacApp.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

TEST(AppWiring, TheControllerWorksOnTheMainContextAndTheQueueIsStarted)
{
    auto started = TirnMacApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    EXPECT_EQ(app->dictation().modelContext(), &app->mainContext());
    EXPECT_TRUE(OfflineTranscriptionQueue::shared().isStarted());
    app->presentScenes();
    ASSERT_TRUE(test::spinUntil([&] { return app->appearance().appearances() == 1; }, 5s));
    EXPECT_EQ(app->dictation().modelContext(), &app->mainContext());
}

} // namespace tirn

#pragma once

// A test over the whole application on the session's X server: started with its real store
// in the test's folders, its main window on screen and active.
#include "support/Await.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnMacApp.h"

#include <gtest/gtest.h>

namespace tirn::test {

class RunningAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        auto started = TirnMacApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        app->presentScenes();
        window = app->mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, 5s));
        root = window->rootView();
    }

    void TearDown() override { app.reset(); }

    std::unique_ptr<TirnMacApp> app;
    MainWindow* window = nullptr;
    MacRootView* root = nullptr;
};

} // namespace tirn::test

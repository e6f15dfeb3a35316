#pragma once

// A test over the whole application on the session's X server: started with its real store
// in the test's folders, its main window on screen and active.
#include "support/Await.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"

#include <gtest/gtest.h>

namespace tirn::test {

class RunningAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        auto started = TirnApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        app->presentScenes();
        window = app->mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, 5s));
        root = window->rootView();
    }

    void TearDown() override { app.reset(); }

    std::unique_ptr<TirnApp> app;
    MainWindow* window = nullptr;
    RootView* root = nullptr;
};

} // namespace tirn::test

#pragma once

#include <QString>

namespace tirn::test {

// Gives each test process its own XDG folders, home and private runtime folder, the offscreen
// platform unless the test asks for a real display, and the program's own file windows.
class TestEnvironment {
public:
    static void setUpProcess();
    static QString root();      // the process's temporary root
    static QString sourceDir(); // the repository, for fixtures
    // Where pictures of windows go: $TIRN_SCREENSHOT_DIR when set, else the root.
    static QString screenshotDir();
};

} // namespace tirn::test

#include "base/DebugLog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef TIRN_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv)
{
    tirn::test::TestEnvironment::setUpProcess();
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The log writer must be idle before static objects start going away.
    tirn::debuglog_testing::flush();
    return result;
}

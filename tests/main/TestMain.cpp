#include "base/DebugLog.h"
#include "base/SanitizerReports.h"
#include "support/AccessibilityBus.h"
#include "support/TestEnvironment.h"

#include <cstdio>

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#ifdef TIRN_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    // A test's own reports go beside its output, where CTest shows them under its name; the
    // programs it starts write theirs where the run's options say (scripts/test-sanitizers.sh).
    __sanitizer_set_report_path("stderr");
    tirn::SanitizerReports::sendTo("stderr");
#endif
    tirn::test::TestEnvironment::setUpProcess();
#ifdef TIRN_TEST_ACCESSIBILITY_BUS
    if (!tirn::test::AccessibilityBus::start())
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(tirn::test::AccessibilityBus::problem()));
#endif
    TestApplication app(argc, argv);
#ifdef TIRN_TEST_ACCESSIBILITY_BUS
    if (!tirn::test::AccessibilityBus::offer())
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(tirn::test::AccessibilityBus::problem()));
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The log writer must be idle before static objects start going away.
    tirn::debuglog_testing::flush();
    return result;
}

#pragma once

#include "platform/QuitSignals.h"

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace tirn::test {

// How a test asks the real program to end, as a test parameter: a signal's number, or
// `quitterTirn` for its "Quitter Tirn" command.
inline constexpr int quitterTirn = 0;

// The test's name for the way it asks.
inline std::string endRequestName(const ::testing::TestParamInfo<int>& info)
{
    if (info.param == quitterTirn)
        return "QuitterTirn";
    if (info.param == SIGKILL)
        return "SIGKILL";
    return QuitSignals::name(info.param);
}

} // namespace tirn::test

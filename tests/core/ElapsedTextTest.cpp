/*
 * Feeds a table of second counts to ElapsedText::format and names the input on a mismatch.
 * Fractions are dropped, minutes run past 59 (3725 gives 62:05), and negative or non-finite input
 * gives 0:00.
 */
#include "core/ElapsedText.h"

#include <limits>

#include <gtest/gtest.h>

using namespace tirn;

TEST(ElapsedText, WholeMinutesAndTwoDigitSecondsWithoutHours)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {0.9, "0:00"},
        {59.99, "0:59"},
        {60, "1:00"},
        {61.5, "1:01"},
        {600, "10:00"},
        {3599, "59:59"},
        {3725, "62:05"},
        {-3, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElapsedText::format(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

/*
 * Checks that the guard refuses a phone's repeated nonce for 90 seconds.
 */
#include "phonelink/HelperReplayGuard.h"

#include <gtest/gtest.h>

using namespace tirn;

TEST(HelperReplayGuard, RemembersEachPhonesNoncesForNinetySeconds)
{
    HelperReplayGuard guard;
    const QByteArray nonce(12, 'n');
    constexpr std::int64_t t = 1'800'000'000;
    EXPECT_TRUE(guard.admit(QStringLiteral("a"), nonce, t));
    EXPECT_FALSE(guard.admit(QStringLiteral("a"), nonce, t + 89));
    // The same nonce from another phone is another request.
    EXPECT_TRUE(guard.admit(QStringLiteral("b"), nonce, t + 89));
    EXPECT_TRUE(guard.admit(QStringLiteral("a"), QByteArray(12, 'm'), t + 89));
    // The refused try at t + 89 did not extend the window. Admission at t + 90 opens a new one, so
    // t + 91 is refused.
    EXPECT_TRUE(guard.admit(QStringLiteral("a"), nonce, t + 90));
    EXPECT_FALSE(guard.admit(QStringLiteral("a"), nonce, t + 91));
}

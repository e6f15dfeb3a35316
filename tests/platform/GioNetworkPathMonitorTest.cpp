#include "platform/linux/GioNetworkPathMonitor.h"

#include "support/Await.h"
#include "support/NetworkNamespace.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// What the monitor's handler saw, from its own thread.
struct Reports {
    mutable std::mutex lock;
    std::vector<NetworkPath> paths;

    NetworkPathMonitor::Handler handler()
    {
        return [this](const NetworkPath& path) {
            const std::lock_guard guard(lock);
            paths.push_back(path);
        };
    }
    size_t count() const
    {
        const std::lock_guard guard(lock);
        return paths.size();
    }
    std::optional<NetworkPath::Status> last() const
    {
        const std::lock_guard guard(lock);
        if (paths.empty())
            return std::nullopt;
        return paths.back().status;
    }
};

TEST(GioNetworkPathMonitor, StartsAndReportsAPathAtOnce)
{
    GioNetworkPathMonitor monitor;
    EXPECT_EQ(monitor.currentPath().status, NetworkPath::Status::requiresConnection)
        << "nothing is known before the start";
    Reports reports;
    monitor.start(reports.handler());
    // The start waits a second at most for the first reading, which a loaded machine may pass.
    ASSERT_TRUE(test::spinUntil([&] { return reports.count() >= 1; }, 10s)) << "the first path is reported";
    EXPECT_NE(monitor.currentPath().status, NetworkPath::Status::requiresConnection);
}

// Only a known loss of the way out makes the path unusable: a path that is never satisfied
// would keep every kept dictation waiting for the next launch.
TEST(GioNetworkPathMonitor, OnlyAKnownLossMakesThePathUnusable)
{
    using C = GioNetworkPathMonitor::Connectivity;
    struct Case {
        bool available;
        C connectivity;
        NetworkPath::Status status;
    };
    const Case cases[] = {
        {true, C::full, NetworkPath::Status::satisfied},     {true, C::limited, NetworkPath::Status::satisfied},
        {true, C::portal, NetworkPath::Status::satisfied},   {true, C::local, NetworkPath::Status::unsatisfied},
        {false, C::local, NetworkPath::Status::unsatisfied}, {false, C::full, NetworkPath::Status::unsatisfied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GioNetworkPathMonitor::statusFor(c.available, c.connectivity), c.status)
            << c.available << ' ' << int(c.connectivity);
}

TEST(GioNetworkPathMonitor, StatusNamesAreThePlatformsCaseNames)
{
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::satisfied), QStringLiteral("satisfied"));
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::unsatisfied), QStringLiteral("unsatisfied"));
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::requiresConnection), QStringLiteral("requiresConnection"));
}

// On a machine without NetworkManager (this namespace has none), the default route that comes
// and goes is what the monitor sees: unusable without it, usable once it is added, unusable
// again once it is removed, each change reported as it happens.
TEST(GioNetworkPathMonitor, FollowsTheDefaultRouteAsItComesAndGoes)
{
    test::NetworkNamespace network;
    if (!network.isReady())
        GTEST_SKIP() << qPrintable(network.problem());
    auto monitor = std::make_unique<GioNetworkPathMonitor>();
    Reports reports;
    ASSERT_TRUE(network.runInside([&] { monitor->start(reports.handler()); }));
    EXPECT_EQ(monitor->currentPath().status, NetworkPath::Status::unsatisfied) << "no default route yet";

    ASSERT_TRUE(network.addDefaultRoute());
    EXPECT_TRUE(test::spinUntil([&] { return reports.last() == NetworkPath::Status::satisfied; }, 10s));
    EXPECT_EQ(monitor->currentPath().status, NetworkPath::Status::satisfied);
    EXPECT_TRUE(monitor->currentPath().usesWiredEthernet) << "the namespace's link is an Ethernet one";

    ASSERT_TRUE(network.removeDefaultRoute());
    EXPECT_TRUE(test::spinUntil([&] { return reports.last() == NetworkPath::Status::unsatisfied; }, 10s));
    EXPECT_EQ(monitor->currentPath().status, NetworkPath::Status::unsatisfied);

    // Ended while it watches: its thread stops with it.
    monitor.reset();
}

} // namespace

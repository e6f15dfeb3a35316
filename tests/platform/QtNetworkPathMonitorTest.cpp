#include "platform/linux/QtNetworkPathMonitor.h"

#include "support/Await.h"

#include <QCoreApplication>
#include <QNetworkInformation>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// The test session has no NetworkManager on its bus: the monitor must still start, report
// a path at once and, when it cannot tell, take the machine to be online.
TEST(QtNetworkPathMonitor, StartsAndReportsAPathEvenWithoutABackendThatCanTell)
{
    QtNetworkPathMonitor monitor;
    EXPECT_EQ(monitor.currentPath().status, NetworkPath::Status::requiresConnection)
        << "nothing is known before the start";

    std::vector<NetworkPath> reported;
    monitor.start([&reported](const NetworkPath& path) { reported.push_back(path); });
    ASSERT_FALSE(reported.empty()) << "the first path is reported at the start";
    EXPECT_EQ(reported.front(), monitor.currentPath());

    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown) {
        EXPECT_EQ(monitor.currentPath().status, NetworkPath::Status::satisfied);
    }
}

// Only a state the system knows to be cut off is unusable: a path that is never satisfied
// would keep every kept dictation waiting for the next launch.
TEST(QtNetworkPathMonitor, OnlyAKnownLossMakesThePathUnusable)
{
    using R = QNetworkInformation::Reachability;
    const std::vector<std::pair<std::optional<R>, NetworkPath::Status>> cases{
        {R::Online, NetworkPath::Status::satisfied},  {R::Site, NetworkPath::Status::satisfied},
        {R::Unknown, NetworkPath::Status::satisfied}, {std::nullopt, NetworkPath::Status::satisfied},
        {R::Local, NetworkPath::Status::unsatisfied}, {R::Disconnected, NetworkPath::Status::unsatisfied},
    };
    for (const auto& [reachability, status] : cases)
        EXPECT_EQ(QtNetworkPathMonitor::statusFor(reachability), status) << (reachability ? int(*reachability) : -1);
}

TEST(QtNetworkPathMonitor, StatusNamesAreThePlatformsCaseNames)
{
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::satisfied), QStringLiteral("satisfied"));
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::unsatisfied), QStringLiteral("unsatisfied"));
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::requiresConnection), QStringLiteral("requiresConnection"));
}

} // namespace

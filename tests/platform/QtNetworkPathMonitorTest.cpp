#include "platform/QtNetworkPathMonitor.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QNetworkInformation>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// The test session has no NetworkManager on its bus: the monitor must still start, report
// a path at once and never claim the machine is offline when it cannot tell.
TEST(QtNetworkPathMonitor, StartsAndReportsAPathEvenWithoutABackendThatCanTell)
{
    QtNetworkPathMonitor monitor;
    EXPECT_EQ(monitor.currentPath().status, NetworkPath::Status::requiresConnection) << "nothing is known before the start";

    std::vector<NetworkPath> reported;
    monitor.start([&reported](const NetworkPath& path) { reported.push_back(path); });
    ASSERT_FALSE(reported.empty()) << "the first path is reported at the start";
    EXPECT_EQ(reported.front(), monitor.currentPath());

    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown) {
        EXPECT_EQ(monitor.currentPath().status, NetworkPath::Status::requiresConnection);
    }
}

TEST(QtNetworkPathMonitor, StatusNamesAreThePlatformsCaseNames)
{
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::satisfied), QStringLiteral("satisfied"));
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::unsatisfied), QStringLiteral("unsatisfied"));
    EXPECT_EQ(NetworkPath::statusName(NetworkPath::Status::requiresConnection), QStringLiteral("requiresConnection"));
}

} // namespace

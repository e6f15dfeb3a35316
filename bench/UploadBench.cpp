// Request bodies sent one after another on one keep-alive connection to a loopback server.
// Each should take a few milliseconds; a body whose last bytes wait for the server's delayed
// acknowledgement shows up as 40 ms or more.
#include "core/HttpSession.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/FakeHttpServer.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

class UploadBench : public ::testing::TestWithParam<int> {};

TEST_P(UploadBench, SequentialUploadsOnOneConnection)
{
    test::FakeHttpServer server;
    server.reply("/upload", 200, "{}");
    HttpSession session({30s, 300s});
    const QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/upload")));
    const QByteArray body(GetParam(), 'a');
    bool allAnswered = true;
    const bench::Samples samples = bench::measure(bench::runCount(20), [&] {
        const HttpResult r = test::await(session.post(request, body));
        allAnswered = allAnswered && r.has_value() && r->statusCode == 200;
    });
    EXPECT_TRUE(allAnswered);
    EXPECT_EQ(server.requestCount(), samples.count() + 1);
    bench::report(QStringLiteral("POST %1 KB, reused connection").arg(GetParam() / 1024), samples);
}

INSTANTIATE_TEST_SUITE_P(Bodies, UploadBench, ::testing::Values(20 * 1024, 100 * 1024, 1024 * 1024));

} // namespace tirn

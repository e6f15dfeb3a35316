/*
 * Exercises HttpSession over real loopback connections: time-outs, gzip, the connection limit,
 * upload progress, refusal and cancellation. Calls return coroutine tasks, which test::await runs
 * to their end on this thread's event loop; the timers that cancel a request fire there too. The
 * servers are shaped to the case, from handlers that stall or trickle to one that reads slowly and
 * one that counts connections. An HttpResult holds an answer, whatever its status, or a
 * NetworkError whose code tells a time-out from a cancellation.
 */
#include "core/APINetworkClient.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/FreePort.h"
#include "support/RawHttpServer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// Answers with a body that trickles one byte every 100 ms for about 2.5 s.
void trickle(test::FakeHttpServer& server)
{
    server.on("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // `offset` is the number of body bytes written so far, so the answer ends normally
            // after 25 of them. The sleep holds up the server's thread and not the test's event
            // loop.
            if (offset >= 25) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(100ms);
            return sink.write("x", 1);
        });
    });
}

QByteArray gzip(const QByteArray& plain)
{
    z_stream zs{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own wrapper, as the Content-Encoding header promises.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // compressBound() reckons with the smaller zlib wrapper, so some room is added for the gzip
    // one. The single Z_FINISH call below completes only if the whole output fits.
    QByteArray out(int(compressBound(plain.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QNetworkRequest request(const test::FakeHttpServer& server, const char* path)
{
    return QNetworkRequest(QUrl(server.baseUrl() + QString::fromLatin1(path)));
}

// A keep-alive server on this thread's event loop that answers each request after `delay`
// and counts how many connections are open at once.
class ConnectionCountingServer {
public:
    explicit ConnectionCountingServer(std::chrono::milliseconds delay) : m_delay(delay)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The count goes up before the comparison, so the peak includes this socket.
                m_maxOpen = std::max(m_maxOpen, ++m_open);
                ++m_accepted;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    --m_open;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may come in pieces and one read may hold several, so bytes are
                    // kept per socket until a blank line ends the headers. No body is looked for,
                    // which suits the GET requests sent here.
                    QByteArray& pending = m_pending[socket];
                    pending += socket->readAll();
                    for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
                        pending.remove(0, end + 4);
                        // With the socket as context, the delayed answer is dropped if the
                        // connection is destroyed first. The loop does not wait, so other sockets
                        // are served meanwhile.
                        QTimer::singleShot(m_delay, socket, [socket] {
                            // The stated length tells the client where the answer ends, so the
                            // connection can stay open and be used again.
                            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
                        });
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    int maxOpen() const { return m_maxOpen; }
    int accepted() const { return m_accepted; }

private:
    std::chrono::milliseconds m_delay;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    int m_open = 0;
    int m_maxOpen = 0;
    int m_accepted = 0;
};

TEST(HttpSessionTest, WholeTransferDeadlineDiffersBetweenTheTwoSessions)
{
    test::FakeHttpServer server;
    trickle(server);
    auto& client = APINetworkClient::shared();
    // The body takes about 2.5 s, which lies between the two limits: it exceeds 1 s on this
    // session and fits in 5 s on the other. Bytes keep coming every 100 ms, so it is the
    // whole-transfer limit that is tested.
    client.session().setResourceTimeout(1s);              // 60 s scaled down
    client.transcriptionSession().setResourceTimeout(5s); // 300 s scaled down

    const HttpResult slowOnLlm = test::await(client.session().get(request(server, "/slow")));
    ASSERT_FALSE(slowOnLlm.has_value());
    EXPECT_EQ(slowOnLlm.error().code, NetworkError::Code::timedOut) << "a time-out is never a cancellation";

    const HttpResult slowOnTranscription = test::await(client.transcriptionSession().get(request(server, "/slow")));
    ASSERT_TRUE(slowOnTranscription.has_value());
    EXPECT_EQ(slowOnTranscription->body, QByteArray(25, 'x'));
}

TEST(HttpSessionTest, IdleTimeoutIsATimeOut)
{
    test::FakeHttpServer server;
    server.on("/stall", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(1500ms);
        res.set_content("late", "text/plain");
    });
    // The first value is the idle time-out, the second the limit for the whole transfer. The
    // server is silent for 1.5 s, so the 300 ms limit expires and the 10 s one plays no part.
    HttpSession session({300ms, 10s});
    const HttpResult r = test::await(session.get(request(server, "/stall")));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, NetworkError::Code::timedOut);
}

TEST(HttpSessionTest, CompressedAnswersArriveDecodedAndStatusesAreAnswers)
{
    test::FakeHttpServer server;
    const QByteArray plain = QByteArray("{\"text\":\"bonjour\"}").repeated(50);
    // `plain` is captured by copy because the handler runs on a server thread.
    server.on("/gz", [plain](const httplib::Request&, httplib::Response& res) {
        const QByteArray packed = gzip(plain);
        res.set_header("Content-Encoding", "gzip");
        // A content type the fake server does not compress again on its own.
        res.set_content(std::string(packed.constData(), size_t(packed.size())), "application/octet-stream");
    });
    server.reply("/fail", 500, "<html>oops</html>", "text/html");
    HttpSession session({30s, 60s});

    const HttpResult gz = test::await(session.get(request(server, "/gz")));
    ASSERT_TRUE(gz.has_value());
    EXPECT_EQ(gz->body, plain);
    // The session has to offer gzip in its request, yet its caller sees only the decoded body.
    EXPECT_NE(server.requests().at(0).header("accept-encoding").find("gzip"), std::string::npos);

    const HttpResult fail = test::await(session.post(request(server, "/fail"), "{}"));
    // An exchange that completes with status 500 is a value and not an error, so callers must look
    // at statusCode themselves. The body is kept even when it is not the JSON they expect.
    ASSERT_TRUE(fail.has_value());
    EXPECT_EQ(fail->statusCode, 500);
    EXPECT_EQ(fail->body, QByteArray("<html>oops</html>"));
}

TEST(HttpSessionTest, AtMostFourConnectionsPerHost)
{
    ConnectionCountingServer server(150ms);
    HttpSession session({30s, 60s});
    // QCoro tasks start running when they are created, so all ten requests are under way before
    // the first is awaited. With 150 ms per answer and four connections they go out in rounds of
    // 4, 4 and 2.
    std::vector<QCoro::Task<HttpResult>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(session.get(QNetworkRequest(QUrl(server.url()))));
    for (auto& call : calls) {
        const HttpResult r = test::await(std::move(call));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->body, QByteArray("{}"));
    }
    // Exactly four: more would break the limit, and fewer would mean that the session does not use
    // what it is allowed.
    EXPECT_EQ(server.maxOpen(), 4);
    EXPECT_EQ(server.accepted(), 4) << "waiting requests reuse the open connections";

    // A request still waiting for its turn keeps its deadline and its cancellation.
    HttpSession tight({30s, 400ms});
    // These four take up all the connections for about 150 ms. The request behind them then needs
    // 150 ms of its own, about 300 ms in total, which fits in this session's 400 ms limit.
    std::vector<QCoro::Task<HttpResult>> busy;
    for (int i = 0; i < 4; ++i)
        busy.push_back(tight.get(QNetworkRequest(QUrl(server.url()))));
    CancellationToken token;
    auto cancelled = tight.send(QNetworkRequest(QUrl(server.url())), "GET", {}, std::nullopt, token);
    auto late = tight.get(QNetworkRequest(QUrl(server.url())));
    // Fires at 50 ms, while the request is still waiting, since the first connection comes free at
    // about 150 ms. The copy of the token in the timer acts on the same cancellation as the one
    // given to send().
    QTimer::singleShot(50, [token] { token.cancel(); });
    const HttpResult c = test::await(std::move(cancelled));
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().code, NetworkError::Code::cancelled);
    for (auto& call : busy)
        EXPECT_TRUE(test::await(std::move(call)).has_value());
    const HttpResult l = test::await(std::move(late));
    ASSERT_TRUE(l.has_value()) << "the turn of a cancelled request passes to the next one";
}

TEST(HttpSessionTest, AnUploadThatKeepsMovingOnTheWireIsNotIdle)
{
    // The kernel takes the whole body at once and lets it out slowly, for longer than the idle
    // time-out; the answer then comes at once.
    test::RawHttpServer slow;
    // At 8192 bytes every 25 ms, 500000 bytes take 62 reads or about 1.5 s, some five times the
    // idle time-out of 300 ms.
    slow.readSlowly(8192, 25ms);
    HttpSession session({300ms, 30s});
    QElapsedTimer clock;
    clock.start();
    const HttpResult r = test::await(
        session.post(QNetworkRequest(QUrl(slow.baseUrl() + QStringLiteral("/up"))), QByteArray(500000, 'a')));
    ASSERT_TRUE(r.has_value()) << r.error().localizedDescription().toStdString();
    EXPECT_EQ(r->statusCode, 200);
    // Three idle time-outs. Without this check the test could pass on a transfer too quick to
    // prove anything.
    EXPECT_GT(clock.elapsed(), 900);
    ASSERT_EQ(slow.requests().size(), 1u);
    EXPECT_EQ(slow.requests().front().body.size(), 500000u);
}

// Whether this process's TCP connections to `port` (there is at least one) all send each write
// at once, without waiting for the acknowledgement of the last.
bool everyConnectionToPortSendsAtOnce(int port)
{
    int connections = 0;
    bool atOnce = true;
    // Linux lists the open descriptors of the process here under their numbers, so the sockets can
    // be inspected without any help from the session.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips the entries that are not numbers, such as "." and "..", and the descriptor of this
        // very listing.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        // getpeername() fails on whatever is not a connected socket. Comparing the port of the
        // peer also leaves out the server's own ends, which live in the same process but have the
        // client's port as their peer.
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port || ::getsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) != 0)
            continue;
        ++connections;
        atOnce = atOnce && noDelay != 0;
    }
    ::closedir(dir);
    // Finding no connection counts as a failure, so the answer cannot be true for want of anything
    // to look at.
    return connections > 0 && atOnce;
}

// What the listeners of `bodySent` do on this thread (the screens' work) never holds the body's
// last bytes back for the server's delayed acknowledgement: the connection already sends at once.
TEST(HttpSessionTest, WhoeverHearsThatTheBodyLeftFindsItsConnectionSendingAtOnce)
{
    test::FakeHttpServer server;
    server.on("/up",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    const int port = server.port();
    for (const int bytes : {100, 70000}) {
        SCOPED_TRACE(bytes);
        HttpSession session({10s, 30s}); // a connection of its own
        // Stays empty until the signal is heard, which tells a body never reported sent from a
        // connection that holds its writes back.
        std::optional<bool> atOnce;
        // Only the first report is examined, at the moment it arrives, because the state a
        // listener finds then is what matters.
        const QMetaObject::Connection heard = QObject::connect(&session, &HttpSession::bodySent, &session, [&] {
            if (!atOnce)
                atOnce = everyConnectionToPortSendsAtOnce(port);
        });
        const HttpResult r = test::await(session.post(request(server, "/up"), QByteArray(bytes, 'a')));
        // The listener refers to `atOnce`, which is destroyed before the session, so it is removed
        // before either goes away.
        QObject::disconnect(heard);
        ASSERT_TRUE(r.has_value()) << r.error().localizedDescription().toStdString();
        ASSERT_TRUE(atOnce.has_value()) << "the body was reported sent";
        EXPECT_TRUE(*atOnce);
    }
}

TEST(HttpSessionTest, RefusedConnectionAndCancellation)
{
    // Outside the ephemeral range the kernel does not hand the port to a socket that asks for any
    // free one, so it stays closed during the test.
    const quint16 port = test::freePortOutsideEphemeralRange(); // nothing listens there
    ASSERT_NE(port, 0);
    HttpSession session({30s, 60s});
    const HttpResult refused =
        test::await(session.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, NetworkError::Code::cannotConnectToHost);

    test::FakeHttpServer server;
    trickle(server);
    CancellationToken token;
    // Cancels after 200 ms, when the answer is already trickling in. The full body would take
    // about 2.5 s, so ending within 2 s shows that the call did not wait for the rest.
    QTimer::singleShot(200, [token] { token.cancel(); });
    QElapsedTimer t;
    t.start();
    const HttpResult cancelled = test::await(session.send(request(server, "/slow"), "GET", {}, std::nullopt, token));
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().code, NetworkError::Code::cancelled);
    EXPECT_LT(t.elapsed(), 2000);
}

} // namespace

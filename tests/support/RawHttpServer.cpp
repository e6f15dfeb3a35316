/*
 * Handles one connection at a time on a background thread: `run` accepts it, and `serve` reads the
 * request, records it and then answers, hangs up or stays silent. The test's thread changes the
 * behaviour and copies the recorded requests under `m_mutex`, while the atomic `m_stop` ends the
 * loops when the server is destroyed.
 */
#include "support/RawHttpServer.h"

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tirn::test {

RawHttpServer::RawHttpServer(int dropCount) : m_dropCount(dropCount)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listenFd, 8);
    // The address was bound with port 0, so the kernel picked a free port, which is read back here
    // for `baseUrl`.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started in the body, not the initialiser list: `m_mutex` and `m_requests` are declared after
    // `m_thread` and must exist before `run` uses them.
    m_thread = std::thread([this] { run(); });
}

RawHttpServer::~RawHttpServer()
{
    // An idle thread notices within its 50 ms poll; one waiting on a stalled client can take 5 s.
    // The listening socket is closed only after the join, as `run` still polls it.
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

void RawHttpServer::neverAnswer()
{
    std::lock_guard lock(m_mutex);
    m_silent = true;
}

void RawHttpServer::answerWith(std::string body)
{
    std::lock_guard lock(m_mutex);
    m_answerBody = std::move(body);
}

// `serve` copies both values when a connection begins, so one already under way keeps its pace.
void RawHttpServer::readSlowly(size_t chunkBytes, std::chrono::milliseconds pause)
{
    // Accepted sockets take their receive buffer from the listening one.
    int window = int(chunkBytes);
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    std::lock_guard lock(m_mutex);
    m_chunkBytes = chunkBytes;
    m_pause = pause;
}

QString RawHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

std::vector<RawHttpServer::Recorded> RawHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RawHttpServer::run()
{
    int served = 0;
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Compares the count before this connection: with a `dropCount` of 2, connections 0 and 1
        // go unanswered and 2 is the first answered.
        serve(fd, served++ >= m_dropCount);
        ::close(fd);
    }
}

void RawHttpServer::serve(int fd, bool answers)
{
    size_t chunkBytes = 0;
    std::chrono::milliseconds pause{0};
    {
        std::lock_guard lock(m_mutex);
        chunkBytes = m_chunkBytes;
        pause = m_pause;
    }
    // Read the head, then as many body bytes as it announces.
    std::string data;
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    std::vector<char> buf(chunkBytes);
    while (!m_stop) {
        pollfd q{fd, POLLIN, 0};
        // Five seconds without a byte end the reading; what has arrived is still recorded.
        if (::poll(&q, 1, 5000) <= 0)
            break;
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        data.append(buf.data(), size_t(n));
        // Searches all the data so far, so a blank line split between two reads is found too.
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::string lower = data.substr(0, headEnd);
            for (char& c : lower)
                c = char(::tolower(c));
            const size_t cl = lower.find("content-length:");
            // 15 is the length of "content-length:"; `stoul` skips the space after it. Without the
            // header no body is awaited.
            wanted = cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 15));
        }
        // A 100-byte head, its 4-byte separator and a 20-byte body are complete at 124 bytes.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted)
            break;
        std::this_thread::sleep_for(pause);
    }
    bool silent = false;
    std::string body;
    {
        Recorded r{std::chrono::steady_clock::now(), {}, {}};
        if (headEnd != std::string::npos) {
            r.head = data.substr(0, headEnd);
            r.body = data.substr(headEnd + 4);
        }
        // Recorded before anything is sent, so a client that has its answer already finds its
        // request in `requests`.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(r));
        silent = m_silent;
        body = m_answerBody;
    }
    if (!answers)
        return;
    if (silent) {
        // This holds the only serving thread, so later connections wait in the backlog, unread,
        // until the server is destroyed.
        while (!m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)::write(fd, answer.data(), answer.size());
}

} // namespace tirn::test

#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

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
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

RawHttpServer::~RawHttpServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

QString RawHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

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
        // Read the head, then as many body bytes as it announces.
        std::string data;
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        char buf[65536];
        while (true) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            data.append(buf, size_t(n));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = data.substr(0, headEnd);
                for (char& c : lower)
                    c = char(::tolower(c));
                const size_t cl = lower.find("content-length:");
                wanted = cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 15));
            }
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted)
                break;
        }
        {
            Recorded r{std::chrono::steady_clock::now(), {}, {}};
            if (headEnd != std::string::npos) {
                r.head = data.substr(0, headEnd);
                r.body = data.substr(headEnd + 4);
            }
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(r));
        }
        if (served++ >= m_dropCount) {
            const char* answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
            (void)::write(fd, answer, std::strlen(answer));
        }
        ::close(fd);
    }
}

} // namespace tirn::test

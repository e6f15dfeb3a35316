#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tirn::test {

// A loopback HTTP server that keeps each request's bytes exactly as they arrived. It reads
// a request in full and then hangs up without an answer on the first `dropCount`
// connections (a connection lost before the server answered); later ones get "200 {}".
class RawHttpServer {
public:
    struct Recorded {
        std::chrono::steady_clock::time_point time; // when the request had been read in full
        std::string head;                           // request line and headers
        std::string body;
    };

    explicit RawHttpServer(int dropCount = 0);
    ~RawHttpServer();

    QString baseUrl() const;
    std::vector<Recorded> requests() const; // in arrival order

private:
    void run();
    int m_listenFd = -1;
    int m_port = 0;
    int m_dropCount;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_requests;
};

} // namespace tirn::test

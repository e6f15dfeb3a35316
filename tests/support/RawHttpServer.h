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
// connections (a connection lost before the server answered); later ones get "200 {}" (or the
// body given to `answerWith`), or,
// after `neverAnswer`, nothing while the connection stays open. `readSlowly` makes it a slow
// link.
class RawHttpServer {
public:
    struct Recorded {
        std::chrono::steady_clock::time_point time; // when the request had been read in full
        std::string head;                           // request line and headers
        std::string body;
    };

    explicit RawHttpServer(int dropCount = 0);
    ~RawHttpServer();

    void neverAnswer();
    // What the connections that are answered get as a JSON body ("{}" unless told).
    void answerWith(std::string body);
    // Reads at most `chunkBytes` at a time, `pause` apart, through a small receive window, so
    // the client's bytes keep moving but slowly. Call it before the first connection.
    void readSlowly(size_t chunkBytes, std::chrono::milliseconds pause);
    QString baseUrl() const;
    std::vector<Recorded> requests() const; // in arrival order

private:
    void run();
    void serve(int fd, bool answers);
    int m_listenFd = -1;
    int m_port = 0;
    int m_dropCount;
    bool m_silent = false;
    std::string m_answerBody = "{}";
    size_t m_chunkBytes = 65536;
    std::chrono::milliseconds m_pause{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_requests;
};

} // namespace tirn::test

#pragma once

#include "support/FakeHttpServer.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tirn::test {

// The public leaderboard's server as docs/LEADERBOARD.md describes it, in memory on
// 127.0.0.1: records bound to the secret that created them, ranked queries with cursors. It
// can fail every request with one status, fail single records, and hold saves until released.
class FakeLeaderboardServer {
public:
    struct Row {
        std::optional<std::string> pseudo;
        std::optional<long long> words;
        std::string updatedAt;
        std::string secret;
        bool failing = false; // listed by queries as a record that could not be read
    };
    struct Timed {
        std::string method;
        std::string path;
        std::chrono::steady_clock::time_point at;
    };

    FakeLeaderboardServer();
    ~FakeLeaderboardServer();

    QString baseUrl() const { return http.baseUrl(); }
    void put(const std::string& name, std::optional<std::string> pseudo, std::optional<long long> words,
             const std::string& secret = "other-secret");
    // `count` records "<prefix>-<i>" with `words` each.
    void putMany(const std::string& prefix, int count, long long words);
    void setFailing(const std::string& name);
    std::optional<Row> row(const std::string& name) const;
    size_t rowCount() const;

    // The next `times` requests (every one when negative) answer `status` (0: none) with this
    // Retry-After header (empty: none).
    void failEverything(int status, const std::string& retryAfter = {}, int times = -1);
    void holdSaves(bool hold);
    int heldSaves() const;
    std::vector<Timed> timeline() const;

    FakeHttpServer http;

private:
    void record(const std::string& method, const std::string& path);
    // With the lock held: answers the failure every request is to get, if any.
    bool failed(httplib::Response& res);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, Row> m_rows;
    int m_failStatus = 0;
    int m_failRemaining = -1;
    std::string m_retryAfter;
    bool m_hold = false;
    int m_held = 0;
    std::vector<Timed> m_timeline;
};

} // namespace tirn::test

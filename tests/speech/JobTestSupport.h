#pragma once

#include "base/DebugLog.h"
#include "speech/TranscriptionJob.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

namespace tirn::test {

// A job's time that passes only when the job pauses: whole waits of eighty seconds run in
// an instant, and every pause asked for is kept.
class FakeJobClock {
public:
    JobTiming timing()
    {
        JobTiming t;
        auto state = m_state;
        t.monotonicMs = [state] { return state->nowMs; };
        t.pause = [state](std::chrono::milliseconds d, CancellationToken cancel) {
            state->pauses.push_back(d);
            state->nowMs += d.count();
            if (state->onPause)
                state->onPause(int(state->pauses.size()), cancel);
            return ready(!cancel.isCancelled());
        };
        return t;
    }
    const std::vector<std::chrono::milliseconds>& pauses() const { return m_state->pauses; }
    // Called at each pause with its number (from 1), before the pause reports.
    void onPause(std::function<void(int, CancellationToken)> fn) { m_state->onPause = std::move(fn); }

private:
    static QCoro::Task<bool> ready(bool value) { co_return value; }
    struct State {
        qint64 nowMs = 1000000;
        std::vector<std::chrono::milliseconds> pauses;
        std::function<void(int, CancellationToken)> onPause;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The spend of each abandoned job.
struct SpendCall {
    TranscriptionProvider provider;
    QString model;
    QString recording;
    double surcharge = -1;
};

inline QCoro::Task<> done()
{
    co_return;
}

inline JobSpendRecorder spendInto(std::vector<SpendCall>& calls)
{
    return [&calls](TranscriptionProvider p, QString model, QString recording, double surcharge) {
        calls.push_back({p, model, recording, surcharge});
        return done();
    };
}

inline std::vector<FakeHttpServer::Recorded> requestsWith(const FakeHttpServer& server, const std::string& method,
                                                          const std::string& path)
{
    std::vector<FakeHttpServer::Recorded> out;
    for (const auto& r : server.requests())
        if (r.method == method && r.path == path)
            out.push_back(r);
    return out;
}

// A query string read the way a web server reads it ("+" is a space), in order.
inline std::vector<std::pair<std::string, std::string>> formDecodedQuery(const std::string& query)
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto decode = [](std::string s) {
        for (char& c : s)
            if (c == '+')
                c = ' ';
        return QUrl::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString();
    };
    size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t eq = item.find('=');
        out.emplace_back(decode(item.substr(0, eq)), eq == std::string::npos ? "" : decode(item.substr(eq + 1)));
        start = end + 1;
    }
    return out;
}

// A job's status answers on `path`, in turn, the last one repeating; a stop request gets "{}".
inline void answerInTurn(FakeHttpServer& server, const std::string& path,
                         std::vector<std::pair<int, std::string>> answers)
{
    auto index = std::make_shared<std::atomic<size_t>>(0);
    server.on(path, [answers, index](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "DELETE") {
            res.set_content("{}", "application/json");
            return;
        }
        const size_t i = std::min(index->fetch_add(1), answers.size() - 1);
        res.status = answers[i].first;
        res.set_content(answers[i].second, "application/json");
    });
}

inline QString debugLogText()
{
    debuglog_testing::flush();
    return readDebugLog();
}

} // namespace tirn::test

/*
 * Serves two paths on a FakeHttpServer from a map of rows: one reads, saves or deletes a single
 * record, the other lists records by descending word count, a page at a time. Both note the
 * request in the timeline first, then let a planned failure answer in place of the real one. Tests
 * fill and inspect the same map directly, and can park saves on a condition variable to act while
 * they are pending. One mutex guards the rows, the failure plan, the hold and the timeline.
 */
#include "support/FakeLeaderboardServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <httplib.h>

namespace tirn::test {

namespace {

const char* kCreatedAt = "2025-01-02T03:04:05.000Z";

// A failing row gives its name and an error, whatever `fields` says. Otherwise `fields` false
// gives the name alone, and an unset pseudo or word count is left out rather than sent as null.
QJsonObject rowJson(const std::string& name, const FakeLeaderboardServer::Row& row, bool fields)
{
    QJsonObject o{{QStringLiteral("recordName"), QString::fromStdString(name)}};
    if (row.failing) {
        o.insert(QStringLiteral("error"), QStringLiteral("record unreadable"));
        return o;
    }
    if (!fields)
        return o;
    if (row.pseudo)
        o.insert(QStringLiteral("pseudo"), QString::fromStdString(*row.pseudo));
    if (row.words)
        o.insert(QStringLiteral("mots"), *row.words);
    o.insert(QStringLiteral("majLe"), QString::fromStdString(row.updatedAt));
    o.insert(QStringLiteral("createdAt"), QString::fromLatin1(kCreatedAt));
    return o;
}

void json(httplib::Response& res, int status, const QJsonObject& body)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

} // namespace

FakeLeaderboardServer::FakeLeaderboardServer()
{
    http.on("/v1/record", [this](const httplib::Request& req, httplib::Response& res) {
        // Takes the mutex itself, so it has to come before the lock below. Requests that are then
        // failed or refused are in the timeline too.
        record(req.method, req.path);
        // A unique_lock, because the wait for held saves must release it.
        std::unique_lock lock(m_mutex);
        if (failed(res))
            return;
        const std::string name = req.get_param_value("name");
        const std::string secret = req.get_header_value("X-Leaderboard-Secret");
        auto it = m_rows.find(name);
        if (req.method == "GET") {
            if (it == m_rows.end())
                return json(res, 404, {{QStringLiteral("error"), QStringLiteral("unknown record")}});
            return json(res, 200, rowJson(name, it->second, true));
        }
        // A write needs a secret, and for an existing row the same one it was stored with. With an
        // unknown name any non-empty secret passes, which is how a first save claims the name.
        if (secret.empty() || (it != m_rows.end() && it->second.secret != secret))
            return json(res, 401, {{QStringLiteral("error"), QStringLiteral("not the record's writer")}});
        if (req.method == "DELETE") {
            if (it == m_rows.end())
                return json(res, 404, {});
            m_rows.erase(it);
            return json(res, 200, {});
        }
        // Methods other than GET and DELETE are treated as saves. The count goes up before the
        // wait, and the wait releases the mutex, so a test can see the held save and other
        // requests are still answered.
        ++m_held;
        m_released.wait(lock, [this] { return !m_hold; });
        --m_held;
        // A body that is not a JSON object reads as an empty one, which stores an empty pseudo and
        // 0 words rather than unset values.
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        // Looked up afresh, as the map may have changed during the wait. A new name gets its row
        // here.
        Row& row = m_rows[name];
        row.secret = secret;
        row.pseudo = body.value(QStringLiteral("pseudo")).toString().toStdString();
        row.words = body.value(QStringLiteral("mots")).toInteger();
        row.updatedAt = body.value(QStringLiteral("majLe")).toString().toStdString();
        json(res, 200, {});
    });
    http.on("/v1/records", [this](const httplib::Request& req, httplib::Response& res) {
        record(req.method, req.path);
        std::lock_guard lock(m_mutex);
        if (failed(res))
            return;
        // The cursor carries where the page ended and the query's filter.
        std::string above = req.get_param_value("motsAbove");
        size_t offset = 0;
        // A cursor "2|100" means start at offset 2 among rows above 100 words; "2|" means no
        // filter. It replaces any motsAbove in the query.
        if (req.has_param("cursor")) {
            const std::string cursor = req.get_param_value("cursor");
            const auto bar = cursor.find('|');
            offset = std::stoul(cursor.substr(0, bar));
            above = cursor.substr(bar + 1);
        }
        const bool fields = req.get_param_value("fields") != "none";
        // The query must carry a numeric limit, as stoul throws on an empty string.
        const size_t limit = std::stoul(req.get_param_value("limit"));
        // Holds pointers into the map, so the lock must last until the page is built.
        std::vector<std::pair<std::string, const Row*>> matching;
        for (const auto& [name, row] : m_rows)
            if (above.empty() || row.words.value_or(0) > std::stoll(above))
                matching.emplace_back(name, &row);
        // The stable sort keeps ties in the map's name order, so successive pages agree as long as
        // the rows don't change. That order is textual: "p-10" comes before "p-2".
        std::stable_sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
            return a.second->words.value_or(0) > b.second->words.value_or(0);
        });
        QJsonArray list;
        for (size_t i = offset; i < matching.size() && i < offset + limit; ++i)
            list.append(rowJson(matching[i].first, *matching[i].second, fields));
        // With 5 matches and a limit of 2, the pages start at 0, 2 and 4, and the last one carries
        // a null cursor.
        QJsonObject body{{QStringLiteral("records"), list}};
        if (offset + limit < matching.size())
            body.insert(QStringLiteral("cursor"), QString::fromStdString(std::to_string(offset + limit) + "|" + above));
        else
            body.insert(QStringLiteral("cursor"), QJsonValue::Null);
        json(res, 200, body);
    });
}

FakeLeaderboardServer::~FakeLeaderboardServer()
{
    // A save still parked would keep its server thread busy, and the HTTP server's destructor
    // joins that thread.
    holdSaves(false);
}

bool FakeLeaderboardServer::failed(httplib::Response& res)
{
    if (!m_failStatus || m_failRemaining == 0)
        return false;
    // Counts down to 0, where failures end; a negative count is left alone and never runs out.
    if (m_failRemaining > 0)
        --m_failRemaining;
    res.status = m_failStatus;
    if (!m_retryAfter.empty())
        res.set_header("Retry-After", m_retryAfter);
    return true;
}

void FakeLeaderboardServer::record(const std::string& method, const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_timeline.push_back({method, path, std::chrono::steady_clock::now()});
}

void FakeLeaderboardServer::put(const std::string& name, std::optional<std::string> pseudo,
                                std::optional<long long> words, const std::string& secret)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole row, which also clears its failing mark.
    m_rows[name] = Row{std::move(pseudo), words, "2025-06-01T00:00:00.000Z", secret, false};
}

void FakeLeaderboardServer::putMany(const std::string& prefix, int count, long long words)
{
    // putMany("p", 2, 10) makes "p-0" with pseudo "p 0" and "p-1" with pseudo "p 1", under put's
    // default secret.
    for (int i = 0; i < count; ++i)
        put(prefix + "-" + std::to_string(i), prefix + " " + std::to_string(i), words);
}

void FakeLeaderboardServer::setFailing(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    // Creates the row if the name is unknown. Such a row has an empty secret, so no client can
    // save or delete it.
    m_rows[name].failing = true;
}

std::optional<FakeLeaderboardServer::Row> FakeLeaderboardServer::row(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_rows.find(name);
    if (it == m_rows.end())
        return std::nullopt;
    return it->second;
}

size_t FakeLeaderboardServer::rowCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

void FakeLeaderboardServer::failEverything(int status, const std::string& retryAfter, int times)
{
    std::lock_guard lock(m_mutex);
    m_failStatus = status;
    m_retryAfter = retryAfter;
    m_failRemaining = times;
}

void FakeLeaderboardServer::holdSaves(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    // Waiters check the hold again on waking, so notifying while turning it on releases nobody.
    m_released.notify_all();
}

int FakeLeaderboardServer::heldSaves() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::vector<FakeLeaderboardServer::Timed> FakeLeaderboardServer::timeline() const
{
    std::lock_guard lock(m_mutex);
    return m_timeline;
}

} // namespace tirn::test

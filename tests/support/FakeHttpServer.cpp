/*
 * Answers requests from a table of handlers keyed by exact path, after copying each request into a
 * list the test can read back. The constructor installs catch-all routes for five methods, binds a
 * free port and runs the library's loop on its own thread. Those routes gather the body where
 * there is one, then share a single dispatch step that records, looks up the handler and calls it.
 * The handler table and the request list are used by both the test's thread and the server's, so
 * one mutex guards them.
 */
#include "support/FakeHttpServer.h"

#include <QUrlQuery>

#include <chrono>

#include <httplib.h>

namespace tirn::test {

std::string FakeHttpServer::Recorded::header(const std::string& lowerName) const
{
    // Names are stored in lower case, so a name given with capitals finds nothing. An absent
    // header and an empty one both give an empty string.
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::vector<std::pair<std::string, std::string>> FakeHttpServer::Recorded::queryItems() const
{
    std::vector<std::pair<std::string, std::string>> out;
    // Repeated keys are kept: "a=1&a=2" gives two pairs.
    const QUrlQuery q(QString::fromStdString(query));
    for (const auto& [k, v] : q.queryItems(QUrl::FullyDecoded))
        out.emplace_back(k.toStdString(), v.toStdString());
    return out;
}

FakeHttpServer::FakeHttpServer() : m_server(std::make_unique<httplib::Server>())
{
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res, std::vector<Recorded::Part> parts) {
        Recorded r;
        r.method = req.method;
        r.path = req.path;
        // The path comes without its query, so the query is cut from the raw target: "/x?limit=2"
        // gives "limit=2".
        const auto q = req.target.find('?');
        r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) {
            std::string lower = k;
            // The cast matters: tolower is undefined for a negative char.
            for (auto& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            r.headers.emplace(lower, v);
        }
        r.body = req.body;
        r.parts = std::move(parts);
        // The handler is copied under the lock but called after it is released. A slow handler
        // then does not block other requests, and a handler may itself call `on` or `requests`,
        // which take the same non-recursive mutex.
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the answer is made, so a client that has its answer can count on the
            // request being listed, even for a path answered 404.
            m_requests.push_back(r);
            const auto it = m_handlers.find(req.path);
            if (it != m_handlers.end())
                handler = it->second;
        }
        if (handler)
            handler(req, res);
        else {
            res.status = 404;
            res.set_content("{\"error\":\"not found\"}", "application/json");
        }
    };
    // Bodies are read here so that a form-data body keeps the order of its parts, which the
    // library's own parsing loses.
    auto withBody = [dispatch](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
        std::vector<Recorded::Part> parts;
        // The request is const and its body has not been read yet, so the body goes into a copy,
        // where handlers find it as usual.
        httplib::Request copy = req;
        if (req.is_multipart_form_data()) {
            reader(
                [&parts](const httplib::MultipartFormData& file) {
                    // Opens a part with empty content. The content callback appends to the last
                    // part, so it relies on this one having run first.
                    parts.push_back({file.name, file.filename, file.content_type, {}});
                    return true;
                },
                [&parts](const char* data, size_t length) {
                    parts.back().content.append(data, length);
                    return true;
                });
            // Handlers look parts up by name in `files`. This must run before `parts` is moved
            // into dispatch below.
            for (const Recorded::Part& p : parts)
                copy.files.emplace(p.name, httplib::MultipartFormData{p.name, p.content, p.fileName, p.contentType});
        } else {
            reader([&copy](const char* data, size_t length) {
                copy.body.append(data, length);
                return true;
            });
        }
        dispatch(copy, res, std::move(parts));
    };
    auto withoutBody = [dispatch](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, {}); };
    m_server->Get(".*", withoutBody);
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Delete(".*", withBody);
    m_server->Patch(".*", withBody);
    // Answers leave at once instead of waiting for the client's delayed acknowledgement
    // (accepted sockets inherit the option from the listening one).
    m_server->set_tcp_nodelay(true);
    // Binding before the thread starts means the port is known as soon as the constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // The wait below gives up after 5000 rounds of 1 ms, so a loop that fails to start does not
    // hang the test.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop that comes before the loop runs is lost and the loop never ends: wait for it.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer()
{
    // Stop must come before the join, since the thread runs until the loop ends.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FakeHttpServer::on(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier handler for the path. A request already dispatched keeps the copy it
    // took.
    m_handlers[path] = std::move(handler);
}

void FakeHttpServer::reply(const std::string& path, int status, const std::string& body, const std::string& contentType)
{
    replyAfter(path, std::chrono::milliseconds(0), status, body, contentType);
}

void FakeHttpServer::replyAfter(const std::string& path, std::chrono::milliseconds delay, int status,
                                const std::string& body, const std::string& contentType)
{
    // Captured by value, because the handler outlives the references passed in.
    on(path, [delay, status, body, contentType](const httplib::Request&, httplib::Response& res) {
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        res.status = status;
        res.set_content(body, contentType);
    });
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

std::vector<FakeHttpServer::Recorded> FakeHttpServer::requests() const
{
    // Returns a copy, since the server's thread may append while the caller reads.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t FakeHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void FakeHttpServer::clear()
{
    // Handlers stay in place; just the record of requests is emptied.
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace tirn::test

#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tirn::test {

// A recording HTTP server on 127.0.0.1 that stands in for a cloud vendor.
class FakeHttpServer {
public:
    struct Recorded {
        std::string method;
        std::string path;
        std::string query;                               // raw query string
        std::multimap<std::string, std::string> headers; // names lower-cased
        std::string body;                                // empty for a form-data body: see `parts`
        struct Part {
            std::string name;
            std::string fileName; // empty for a text part
            std::string contentType;
            std::string content;
        };
        std::vector<Part> parts; // a form-data body's parts, in the order they came
        std::string header(const std::string& lowerName) const;
        std::vector<std::pair<std::string, std::string>> queryItems() const; // decoded, in order
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeHttpServer();
    ~FakeHttpServer();

    // Handles every method on `path` (exact). Unhandled paths answer 404.
    void on(const std::string& path, Handler handler);
    // Shorthand: a fixed answer.
    void reply(const std::string& path, int status, const std::string& body,
               const std::string& contentType = "application/json");
    // The same answer, given only after `delay`: a slow vendor.
    void replyAfter(const std::string& path, std::chrono::milliseconds delay, int status, const std::string& body,
                    const std::string& contentType = "application/json");

    QString baseUrl() const; // "http://127.0.0.1:<port>"
    int port() const { return m_port; }
    std::vector<Recorded> requests() const;
    size_t requestCount() const;
    void clear();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_requests;
    std::map<std::string, Handler> m_handlers;
};

} // namespace tirn::test

/*
 * Checks the HTTP helpers shared by the cloud transcribers: building a multipart upload, sending a
 * request again once after a dropped connection, sending again without vocabulary after a refusal,
 * and turning server answers into errors. A raw server shows the bytes exactly as sent and can
 * drop connections, while the fake server gives parsed requests and scripted answers. The helpers
 * are coroutines, so each test runs them through await. Tests that count retry lines empty the
 * debug log first, because the count covers the whole log.
 */
#include "speech/CloudRequest.h"

#include "base/DebugLog.h"
#include "core/APINetworkClient.h"
#include "speech/MultipartFormData.h"
#include "speech/TranscriptionManager.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/RawHttpServer.h"

#include <QTimer>

#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// One part of a form body. contentType stays empty when the part has no such header, as with plain
// fields.
struct ParsedPart {
    std::string disposition;
    std::string contentType;
    std::string content;
};

// A parser of our own for the captured bytes, strict about the framing: every delimiter
// on its own line, CR LF everywhere, and nothing after the closing line.
std::vector<ParsedPart> parseMultipart(const std::string& body, const std::string& boundary, bool& wellFormed)
{
    std::vector<ParsedPart> parts;
    // False until the closing line has been checked, so every early return below reports bad
    // framing. The parts read up to that point are still returned.
    wellFormed = false;
    const std::string delimiter = "--" + boundary;
    size_t pos = 0;
    // The body has to open with the delimiter and its CR LF, with nothing in front; the 2 stands
    // for that CR LF.
    if (body.compare(0, delimiter.size() + 2, delimiter + "\r\n") != 0)
        return parts;
    pos = delimiter.size() + 2;
    while (true) {
        // An empty line separates the part's headers from its content.
        const size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos)
            return parts;
        ParsedPart part;
        std::string head = body.substr(pos, headEnd - pos);
        size_t lineStart = 0;
        // The last header line has no CR LF of its own inside head. Its end is then set to
        // head.size(), and adding 2 moves lineStart past the limit and ends the loop.
        while (lineStart <= head.size()) {
            size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            // A search from the back limited to position 0 is a test for a prefix. 21 and 14 are
            // the lengths of the two prefixes, colon and space included.
            if (line.rfind("Content-Disposition: ", 0) == 0)
                part.disposition = line.substr(21);
            else if (line.rfind("Content-Type: ", 0) == 0)
                part.contentType = line.substr(14);
            lineStart = lineEnd + 2;
        }
        const size_t contentStart = headEnd + 4;
        // The CR LF in front of a delimiter belongs to the framing and not to the content, so it
        // is part of the search text and left out of the part.
        const size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos)
            return parts;
        part.content = body.substr(contentStart, next - contentStart);
        parts.push_back(part);
        pos = next + 2 + delimiter.size();
        // Two dashes after the delimiter mark the end of the form. The body must stop 4 bytes
        // further on, or the framing counts as wrong.
        if (body.compare(pos, 4, "--\r\n") == 0) {
            wellFormed = pos + 4 == body.size();
            return parts;
        }
        // Any delimiter other than the last must be followed directly by a line break, after which
        // the next part's headers begin.
        if (body.compare(pos, 2, "\r\n") != 0)
            return parts;
        pos += 2;
    }
}

// Finds a header whatever its case; lowerName must already be in lower case. The value is cut from
// the original text, because the multipart boundary is upper case and would no longer match if
// taken from the lowered copy.
std::string headerValue(const std::string& head, const std::string& lowerName)
{
    std::string lower = head;
    for (char& c : lower)
        c = char(::tolower(c));
    // The leading CR LF ties the match to the start of a line, so the same text inside another
    // header's value is not taken for the name. The 3 added below skips that CR LF and the colon.
    const size_t at = lower.find("\r\n" + lowerName + ":");
    if (at == std::string::npos)
        return {};
    size_t start = at + 3 + lowerName.size();
    while (start < head.size() && head[start] == ' ')
        ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

TEST(CloudRequestTest, MultipartBodyAsTheServerReceivesIt)
{
    QByteArray audio;
    for (int i = 0; i < 3000; ++i)
        audio.append(char(i % 256)); // every byte value, CR LF and "--" included
    MultipartFormData form;
    form.appendFile(QStringLiteral("file"), QStringLiteral("audio.wav"), QStringLiteral("audio/wav"), audio);
    form.appendFormField(QStringLiteral("model"), QStringLiteral("whisper-large-v3"));
    form.appendFormField(QStringLiteral("prompt"), QStringLiteral("Émile, Zoë — “quotes”"));
    // Must come after the last part: the parser below accepts nothing after the closing line.
    form.finish();
    // Three characters for "MB-" and 36 more. Two forms must also differ in their boundary.
    EXPECT_EQ(form.boundary().size(), 39);
    EXPECT_TRUE(form.boundary().startsWith("MB-"));
    EXPECT_EQ(form.boundary(), form.boundary().toUpper());
    MultipartFormData other;
    EXPECT_NE(other.boundary(), form.boundary());

    // The raw server keeps the header and body as they arrived, so the framing can be checked
    // before any library has interpreted it.
    test::RawHttpServer server;
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/v1/audio/transcriptions")));
    request.setRawHeader("Content-Type", form.contentType());
    const auto result = cloud_request::checkedResponse(test::await(cloud_request::send(request, "POST", form.body())));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();

    ASSERT_EQ(server.requests().size(), 1u);
    const auto recorded = server.requests().front();
    const std::string contentType = headerValue(recorded.head, "content-type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
    // Taken from the received header, as a real server would do, because parsing depends on header
    // and body naming the same boundary.
    const std::string boundary = contentType.substr(prefix.size());
    EXPECT_EQ(boundary, form.boundary().toStdString());

    bool wellFormed = false;
    const auto parts = parseMultipart(recorded.body, boundary, wellFormed);
    EXPECT_TRUE(wellFormed);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].disposition, "form-data; name=\"file\"; filename=\"audio.wav\"");
    EXPECT_EQ(parts[0].contentType, "audio/wav");
    EXPECT_EQ(parts[0].content, audio.toStdString());
    EXPECT_EQ(parts[1].disposition, "form-data; name=\"model\"");
    EXPECT_EQ(parts[1].content, "whisper-large-v3");
    EXPECT_EQ(parts[2].disposition, "form-data; name=\"prompt\"");
    EXPECT_EQ(parts[2].content, QStringLiteral("Émile, Zoë — “quotes”").toStdString());
    const std::string closing = "--" + boundary + "--\r\n";
    // Guards the subtraction on the next line, which would wrap round if the body were shorter
    // than the closing line.
    ASSERT_GE(recorded.body.size(), closing.size());
    EXPECT_EQ(recorded.body.substr(recorded.body.size() - closing.size()), closing);

    // The same body read by the HTTP library's own form parser.
    test::FakeHttpServer library;
    std::multimap<std::string, std::pair<std::string, std::string>> files;
    // Plain fields and the audio file are all expected among the library's files, which is why
    // three entries are counted below.
    library.on("/form", [&](const httplib::Request& req, httplib::Response& res) {
        for (const auto& [name, file] : req.files)
            files.emplace(name, std::make_pair(file.filename, file.content));
        res.set_content("{}", "application/json");
    });
    // Only the address changes. The Content-Type header stays, and it has to, since it carries the
    // boundary of this same body.
    request.setUrl(QUrl(library.baseUrl() + QStringLiteral("/form")));
    ASSERT_TRUE(
        cloud_request::checkedResponse(test::await(cloud_request::send(request, "POST", form.body()))).has_value());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.find("file")->second, std::make_pair(std::string("audio.wav"), audio.toStdString()));
    EXPECT_EQ(files.find("model")->second.second, "whisper-large-v3");
}

// The address is taken by value: a coroutine keeps its own copy of such a parameter while it is
// suspended, whereas a reference could outlive the caller's string. Each call builds a new
// request, so a retry sends the full 2048 bytes again.
QCoro::Task<Expected<HttpResponse, Failure>> postOnce(QString url)
{
    co_return cloud_request::checkedResponse(
        co_await cloud_request::send(QNetworkRequest(QUrl(url)), "POST", QByteArray(2048, 'a')));
}

// Counts in the whole log, so a test must call deleteDebugLog() before the requests it wants to
// count.
int retryLines()
{
    return int(readDebugLog().count(QStringLiteral("la requête n'a jamais atteint le serveur → 1 réessai")));
}

TEST(CloudRequestTest, ConnectionDroppedBeforeTheAnswerIsSentOnceMore)
{
    deleteDebugLog();
    // The server drops one connection after recording the request and answers the next one, so the
    // retry succeeds.
    test::RawHttpServer server(1);
    const QString url = server.baseUrl() + QStringLiteral("/upload");
    const auto result = test::await(cloud_request::withSingleRetry<HttpResponse>([url] { return postOnce(url); }));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    // Measured between arrivals at the server. The lower bound proves that there is a pause before
    // the retry, and the upper one that it stays short.
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(requests[1].time - requests[0].time);
    EXPECT_GE(gap, 390ms);
    EXPECT_LT(gap, 1500ms);
    EXPECT_EQ(retryLines(), 1);
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("[FLOW] APP réseau: ")));
}

TEST(CloudRequestTest, SecondFailureIsFinalWithOneRetryLine)
{
    deleteDebugLog();
    // Five drops are more than the helper can use up, so the retry fails as well.
    test::RawHttpServer server(5);
    const QString url = server.baseUrl() + QStringLiteral("/upload");
    const auto result = test::await(cloud_request::withSingleRetry<HttpResponse>([url] { return postOnce(url); }));
    ASSERT_FALSE(result.has_value());
    // The final error is still of the kind that allows a retry. It is the limit of one retry that
    // ends the attempts, not the kind of error.
    EXPECT_TRUE(cloud_request::isTransientNetworkError(result.error()));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(retryLines(), 1);
}

TEST(CloudRequestTest, CancellationDuringThePauseEndsWithoutASecondRequest)
{
    test::RawHttpServer server(5);
    const QString url = server.baseUrl() + QStringLiteral("/upload");
    CancellationToken cancel;
    // The first connection is dropped at once and the pause lasts at least 390 ms, as the gap
    // measured above shows, so cancelling at 150 ms falls inside it. The result must be the
    // cancellation and not the earlier network error.
    QTimer::singleShot(150, [cancel] { cancel.cancel(); });
    const auto result =
        test::await(cloud_request::withSingleRetry<HttpResponse>([url] { return postOnce(url); }, cancel));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(server.requests().size(), 1u);
}

// A timeout is not a dropped connection: the server already has the request, so it is not sent
// again straight away. The error instead qualifies for the queue that tries later.
TEST(CloudRequestTest, StalledServerTimesOutOnceAndTheQueueKeepsIt)
{
    deleteDebugLog();
    test::FakeHttpServer server;
    server.on("/stall", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(1500ms);
        res.set_content("{}", "application/json");
    });
    // Must be shorter than the 1500 ms the handler sleeps, so that the client gives up first.
    APINetworkClient::shared().transcriptionSession().setResourceTimeout(500ms); // 300 s scaled down
    const QString url = server.baseUrl() + QStringLiteral("/stall");
    const auto result = test::await(cloud_request::withSingleRetry<HttpResponse>([url] { return postOnce(url); }));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isNetworkCode(NetworkError::Code::timedOut));
    EXPECT_FALSE(result.error().isCancellation());
    EXPECT_TRUE(TranscriptionManager::shouldQueueForRetry(result.error()));
    EXPECT_EQ(retryLines(), 0);
    // Gives a second request time to arrive before the count. With the 500 ms timeout this adds up
    // to 1700 ms, which also outlasts the sleeping handler.
    test::spinFor(1200ms);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(CloudRequestTest, VocabularyIsDroppedOnlyWhenARequestCarryingItIsRefused)
{
    struct Case {
        int status;
        bool carries;
        int expectedCalls;
    };
    // 400, 415 and 422 can mean that the server dislikes the vocabulary, so a request carrying it
    // is tried once more. 401 and 500 have other causes and end at once, as does a 422 for a
    // request that carried no vocabulary.
    for (const Case& c : {Case{422, true, 2}, Case{400, true, 2}, Case{415, true, 2}, Case{422, false, 1},
                          Case{401, true, 1}, Case{500, true, 1}}) {
        deleteDebugLog();
        std::vector<bool> flags;
        const auto result = test::await(cloud_request::retryWithoutVocabularyIfRefused<int>(
            QStringLiteral("ElevenLabs"), c.carries, [&flags, c](bool include) -> QCoro::Task<Expected<int, Failure>> {
                // The flag says whether vocabulary may be included. The first call gets true even
                // in the case that carries none; otherwise that case would return 7 instead of the
                // expected 422.
                flags.push_back(include);
                if (include)
                    co_return unexpected(Failure(APIError::serverError(c.status, std::nullopt)));
                co_return 7;
            }));
        EXPECT_EQ(int(flags.size()), c.expectedCalls) << c.status;
        if (c.expectedCalls == 2) {
            ASSERT_TRUE(result.has_value());
            EXPECT_FALSE(flags[1]);
            // The errors are made without a server message, and the log line then says "sans
            // message" in its place.
            EXPECT_TRUE(
                readDebugLog().contains(QStringLiteral("APP ElevenLabs: requête REFUSÉE (%1: sans message) avec le "
                                                       "vocabulaire du dictionnaire → nouvel essai SANS dictionnaire")
                                            .arg(c.status)));
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().apiError()->statusCode(), c.status);
        }
    }
}

TEST(CloudRequestTest, ServerErrorMessages)
{
    struct Case {
        const char* body;
        std::optional<QString> expected;
    };
    // The order of preference shows in the mixed cases: err_msg wins over message, and an error
    // object or a detail list without a usable text falls back to message. Several msg entries are
    // joined with a dot, and entries lacking one are skipped. Bodies that are not a JSON object
    // give no message at all.
    const Case cases[] = {
        {R"({"detail":[{"msg":"x"},{"loc":["body"]},{"msg":"y"}]})", QStringLiteral("x · y")},
        {R"({"error":"plain"})", QStringLiteral("plain")},
        {R"({"error":{"message":"inside","type":"t"}})", QStringLiteral("inside")},
        {R"({"error":{"code":3},"message":"outer"})", QStringLiteral("outer")},
        {R"({"err_msg":"e","message":"m"})", QStringLiteral("e")},
        {R"({"detail":"d"})", QStringLiteral("d")},
        {R"({"detail":{"message":"dm"}})", QStringLiteral("dm")},
        {R"({"detail":[{"loc":1}]})", std::nullopt},
        {R"({"detail":["a"],"message":"after"})", QStringLiteral("after")},
        {R"(["not an object"])", std::nullopt},
        {"<html>bad gateway</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cloud_request::serverErrorFromBody(QByteArray(c.body)), c.expected) << c.body;

    HttpResponse response;
    response.statusCode = 429;
    response.body = R"({"error":{"message":"slow down"}})";
    const auto checked = cloud_request::validateHTTPResponse(response);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().errorDescription(), QStringLiteral("Service error (429): slow down"));
    // Success is not limited to 200: an empty 204 passes too.
    response.statusCode = 204;
    EXPECT_TRUE(cloud_request::validateHTTPResponse(response).has_value());
}

TEST(CloudRequestTest, UploadNamesAndTransientErrors)
{
    // The extension is compared without regard to case, and the variants wave and oga are mapped
    // to the usual names. An empty extension is treated as m4a, which shares its media type with
    // mp4.
    const std::pair<const char*, std::pair<const char*, const char*>> names[] = {
        {"WAV", {"audio.wav", "audio/wav"}},  {"wave", {"audio.wav", "audio/wav"}},
        {"mp3", {"audio.mp3", "audio/mpeg"}}, {"flac", {"audio.flac", "audio/flac"}},
        {"oga", {"audio.ogg", "audio/ogg"}},  {"webm", {"audio.webm", "audio/webm"}},
        {"mp4", {"audio.mp4", "audio/mp4"}},  {"m4a", {"audio.m4a", "audio/mp4"}},
        {"", {"audio.m4a", "audio/mp4"}},
    };
    for (const auto& [ext, expected] : names) {
        const auto n = cloud_request::audioUploadNameAndMime(QString::fromLatin1(ext));
        EXPECT_EQ(n.fileName, QString::fromLatin1(expected.first)) << ext;
        EXPECT_EQ(n.mediaType, QString::fromLatin1(expected.second)) << ext;
    }
    using C = NetworkError::Code;
    // Failures of the connection itself allow the single retry.
    for (C code : {C::networkConnectionLost, C::cannotConnectToHost, C::cannotFindHost, C::secureConnectionFailed})
        EXPECT_TRUE(cloud_request::isTransientNetworkError(Failure(NetworkError{code, {}})));
    // Timeouts, being offline, cancellation and unknown errors do not.
    for (C code : {C::timedOut, C::notConnectedToInternet, C::cancelled, C::unknown})
        EXPECT_FALSE(cloud_request::isTransientNetworkError(Failure(NetworkError{code, {}})));
    // A 503 is an answer from the server, so the request did arrive and the network retry does not
    // apply.
    EXPECT_FALSE(cloud_request::isTransientNetworkError(Failure(APIError::serverError(503))));
}

} // namespace

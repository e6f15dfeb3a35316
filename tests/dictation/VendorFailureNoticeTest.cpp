// A cloud vendor failing in the ways vendors fail: each failure says what happened, the
// dictation is kept for a retry, and the window keeps answering whatever the vendor sends.
#include "DictationTestFixture.h"
#include "base/Localization.h"
#include "support/EventLoopWatch.h"

#include <httplib.h>

namespace tirn {

namespace {

// One way of failing: answer sets up the fake server for the case, and the user's message then has
// to contain cause.
struct VendorFailure {
    const char* label;
    std::function<void(test::FakeHttpServer&)> answer;
    QString cause; // what the message must name
};

} // namespace

class VendorFailureNoticeTest : public test::PastingDictationFixture {};

TEST_F(VendorFailureNoticeTest, EachFailureSaysWhatHappenedAndTheDictationIsKept)
{
    const std::string path = test::DictationTestFixture::groqPath;
    const VendorFailure cases[] = {
        {"a rate limit with its reason",
         [path](test::FakeHttpServer& s) {
             // The vendor's own explanation is taken out of error.message and shown after the
             // status code, so the user does not see raw JSON.
             s.reply(path, 429, R"({"error":{"message":"Rate limit reached for model whisper"}})");
         },
         QStringLiteral("Service error (429): Rate limit reached for model whisper")},
        {"an outage with its reason",
         [path](test::FakeHttpServer& s) { s.reply(path, 503, R"({"error":{"message":"Service Unavailable"}})"); },
         QStringLiteral("Service error (503): Service Unavailable")},
        {"an answer cut short",
         [path](test::FakeHttpServer& s) {
             // 4096 bytes are announced and 11 are sent, so the JSON stops inside its string. The
             // words received so far must not pass for a transcription.
             s.on(path, [](const httplib::Request&, httplib::Response& res) {
                 res.set_content_provider(4096, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                     sink.write(R"({"text":"bon)", 11);
                     return false; // the connection closes after these bytes
                 });
             });
         },
         Failure(NetworkError{NetworkError::Code::badServerResponse, {}}).localizedDescription()},
        {"an answer of 20 MB",
         [path](test::FakeHttpServer& s) {
             // Complete, valid JSON, so its size is the only reason to refuse it. The handler
             // shares ownership because it runs after this lambda has returned.
             auto body = std::make_shared<std::string>("{\"text\":\"" + std::string(20 * 1000 * 1000, 'a') + "\"}");
             // Sent as it stands, as a vendor does (the transport refuses a compressed one itself).
             s.on(path, [body](const httplib::Request&, httplib::Response& res) {
                 res.set_content(*body, "application/json; charset=utf-8");
             });
         },
         Failure(NetworkError{NetworkError::Code::dataLengthExceedsMaximum, {}}).localizedDescription()},
    };
    const auto mode = addMode(QStringLiteral("Normal"));
    for (const VendorFailure& c : cases) {
        SCOPED_TRACE(c.label);
        bool queuedAsFailed = false;
        int queued = 0;
        // Installed again for each case, because it captures that pass's counters by reference.
        controller->setOfflineEnqueue(
            [&](const QUrl&, const TranscriptionMode&, const QString&, bool failed, double, const Failure&) {
                ++queued;
                queuedAsFailed = failed;
                return true;
            });
        // The failing answer has to be in place before the dictation is processed.
        c.answer(server);
        test::EventLoopWatch watch;
        test::await(
            controller->process(QUrl::fromLocalFile(recording()), std::nullopt, mode, context.get(), true, false, 2.0));
        // Stopped as soon as processing ends, so the longest stall covers the request and the
        // handling of its answer, not the checks below.
        const qint64 longestStall = watch.stop();
        EXPECT_EQ(queued, 1) << "kept for a retry";
        EXPECT_TRUE(queuedAsFailed) << "the machine is online: not kept as offline";
        // A missing message becomes an empty string, which fails the checks below instead of
        // throwing.
        const QString message = controller->errorMessage().value_or(QString());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Transcription impossible — "))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.cause)) << message.toUtf8().constData();
        EXPECT_FALSE(message.contains(QStringLiteral("Hors-ligne")));
        // The 20 MB answer is the demanding case here: handling it in one piece on the event loop
        // could freeze the window.
        EXPECT_LT(longestStall, 1500) << "the window keeps answering";
        // A failed dictation goes to the retry queue only and leaves no entry among the stored
        // ones.
        EXPECT_TRUE(storedDictations().empty());
    }
}

} // namespace tirn

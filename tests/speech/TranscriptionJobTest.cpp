/*
 * Checks how a remote transcription job is waited for and how it is stopped. The waiting tests
 * feed pollJob a scripted status check and the timing of a fake clock; the shared call counter and
 * the debug log then tell how the loop went. The stop tests build a cancel request, send it to a
 * local HTTP server and read the outcome from the log. Both vendors must be pointed at that server
 * before such a request is built.
 */
#include "speech/TranscriptionJob.h"

#include "JobTestSupport.h"
#include "speech/CloudEndpoints.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

using Check = TranscriptionJob::StatusCheck<int>;
using CheckResult = Expected<std::optional<int>, Failure>;

// A coroutine of its own, with the answer taken by value: the copy lives in the coroutine frame,
// so nothing refers back to the closure that made it.
QCoro::Task<CheckResult> scriptedAnswer(CheckResult r)
{
    co_return r;
}

// A status check that gives `script` in turn and then repeats its last entry.
Check scripted(std::vector<CheckResult> script, std::shared_ptr<int> calls)
{
    return [script, calls] {
        // With two entries the indexes run 0, 1, 1, 1. The script needs at least one entry,
        // because size() - 1 on an empty vector wraps to the largest size_t.
        const size_t i = std::min(size_t((*calls)++), script.size() - 1);
        return scriptedAnswer(script[i]);
    };
}

// A successful answer that holds no value: the job was reached but has no result yet, which
// differs from a Failure.
const CheckResult notYet = std::optional<int>();

TEST(TranscriptionJobTest, PausesGrowAndPassingTroublesAreTold)
{
    // Covers both sides of each step, between cycles 2 and 3 and between 5 and 6; 40 shows that
    // the pause stays at 5 s.
    const std::vector<std::pair<int, std::chrono::milliseconds>> pauses = {{1, 1s}, {2, 1s}, {3, 3s}, {4, 3s},
                                                                           {5, 3s}, {6, 5s}, {40, 5s}};
    for (const auto& [n, pause] : pauses)
        EXPECT_EQ(TranscriptionJob::pauseAfterCycle(n), pause) << n;

    // The server range is pinned at its ends: 500 and 599 pass, 600 does not. A 404 counts as
    // passing, while an answer that cannot be decoded is final.
    const std::vector<std::pair<Failure, bool>> troubles = {
        {APIError::serverError(404), true},
        {APIError::serverError(408), true},
        {APIError::serverError(429), true},
        {APIError::serverError(500), true},
        {APIError::serverError(599), true},
        {APIError::serverError(600), false},
        {APIError::serverError(401), false},
        {APIError::serverError(400), false},
        {APIError::decodingFailed(), false},
        {APIError::invalidResponse(), false},
        {APIError::transcriptionJobFailed(QStringLiteral("X")), false},
        {NetworkError{NetworkError::Code::timedOut, {}}, true},
        {Failure::cancelled(), true},
    };
    for (const auto& [failure, passing] : troubles)
        EXPECT_EQ(TranscriptionJob::isPassingTrouble(failure), passing) << failure.localizedDescription().toStdString();
}

TEST(TranscriptionJobTest, AResultAtOnceNeedsOneCheckAndNoPause)
{
    FakeJobClock clock;
    auto calls = std::make_shared<int>(0);
    const auto result = await(TranscriptionJob::pollJob<int>(QStringLiteral("X"), clock.timing(),
                                                             scripted({std::optional<int>(7)}, calls), {}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(*calls, 1);
    EXPECT_TRUE(clock.pauses().empty());
}

TEST(TranscriptionJobTest, AnUnfinishedAnswerClearsTheRememberedTrouble)
{
    FakeJobClock clock;
    auto calls = std::make_shared<int>(0);
    const auto result = await(
        TranscriptionJob::pollJob<int>(QStringLiteral("Prov"), clock.timing(),
                                       scripted({unexpected(Failure(APIError::serverError(429))), notYet}, calls), {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::networkTimeout);
    // Checks fall at 0, 1, 2, 5, 8 and 11 s, then at 5 s steps from 16 to 76: 6 + 13 = 19. The
    // next would come at 81 s, past the 80 s deadline.
    EXPECT_EQ(*calls, 19);
    const QString log = debugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("APP Prov: job non terminé après 80 s\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("dernier échec réseau")));
}

TEST(TranscriptionJobTest, TheDeadlineIsInjectableAndAFinalTroubleEndsTheWaitAtOnce)
{
    FakeJobClock clock;
    JobTiming timing = clock.timing();
    timing.deadlineSeconds = 2.5;
    auto calls = std::make_shared<int>(0);
    const auto late = await(TranscriptionJob::pollJob<int>(
        QStringLiteral("Prov"), timing,
        scripted({unexpected(Failure(NetworkError{NetworkError::Code::networkConnectionLost, {}}))}, calls), {}));
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().apiError()->kind(), APIError::Kind::networkTimeout);
    EXPECT_EQ(*calls, 3); // at 0, 1 and 2 seconds
    // The next pause of 3 s would end at 5 s, beyond 2.5; the log gives the deadline in whole
    // seconds, 2.
    EXPECT_TRUE(
        debugLogText().contains(QStringLiteral("APP Prov: job non terminé après 2 s (dernier échec réseau : ")));

    *calls = 0;
    const auto refused = await(
        TranscriptionJob::pollJob<int>(QStringLiteral("Prov"), clock.timing(),
                                       scripted({notYet, unexpected(Failure(APIError::serverError(403)))}, calls), {}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().apiError()->statusCode(), 403);
    EXPECT_EQ(*calls, 2);
}

TEST(TranscriptionJobTest, CancellationBeforeACheckSendsNothingMore)
{
    FakeJobClock clock;
    CancellationToken cancel;
    // Cancels during the second pause: check, pause 1, check, pause 2, and no third check follows,
    // though notYet alone would keep the wait going.
    clock.onPause([](int n, CancellationToken c) {
        if (n == 2)
            c.cancel();
    });
    auto calls = std::make_shared<int>(0);
    const auto result =
        await(TranscriptionJob::pollJob<int>(QStringLiteral("X"), clock.timing(), scripted({notYet}, calls), cancel));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(*calls, 2);
}

TEST(TranscriptionJobTest, StopRequestsAndTheirLogLines)
{
    FakeHttpServer server;
    CloudEndpoints::setBaseUrl(TranscriptionProvider::speechmatics, QUrl(server.baseUrl()));
    CloudEndpoints::setBaseUrl(TranscriptionProvider::assemblyai, QUrl(server.baseUrl()));
    EXPECT_FALSE(
        TranscriptionJob::jobStopRequest(TranscriptionProvider::deepgram, QStringLiteral("j"), QStringLiteral("k")));
    EXPECT_FALSE(TranscriptionJob::jobStopRequest(TranscriptionProvider::assemblyai, QString(), QStringLiteral("k")));

    const auto speechmatics = TranscriptionJob::jobStopRequest(TranscriptionProvider::speechmatics,
                                                               QStringLiteral("j 1"), QStringLiteral("k"));
    ASSERT_TRUE(speechmatics);
    // The space in the id must be escaped as %20 in the path; FullyEncoded keeps it that way for
    // the comparison.
    EXPECT_EQ(speechmatics->url().toString(QUrl::FullyEncoded),
              server.baseUrl() + QStringLiteral("/v2/jobs/j%201?force=true"));
    EXPECT_EQ(speechmatics->rawHeader("Authorization"), QByteArray("Bearer k"));

    server.reply("/v2/transcript/gone", 404, R"({"error":"not found"})");
    const auto assembly = TranscriptionJob::jobStopRequest(TranscriptionProvider::assemblyai, QStringLiteral("gone"),
                                                           QStringLiteral("k"));
    ASSERT_TRUE(assembly);
    await(TranscriptionJob::sendJobStop(*assembly, QStringLiteral("AssemblyAI"), QStringLiteral("gone")));
    // The first request on the server, because the one for Speechmatics was built and never sent.
    EXPECT_EQ(server.requests().front().method, "DELETE");
    EXPECT_EQ(server.requests().front().header("authorization"), "k");
    EXPECT_TRUE(debugLogText().contains(QStringLiteral("[FLOW] APP AssemblyAI: arrêt du job gone → HTTP 404\n")));

    // Nobody listens any more: only the failure line.
    QNetworkRequest unreachable(QUrl(QStringLiteral("http://127.0.0.1:1/v2/jobs/x?force=true")));
    await(TranscriptionJob::sendJobStop(unreachable, QStringLiteral("Speechmatics"), QStringLiteral("x")));
    EXPECT_TRUE(debugLogText().contains(
        QStringLiteral("APP Speechmatics: arrêt du job x impossible : Impossible de se connecter au serveur.")))
        << debugLogText().toStdString();

    // A job reported failed is left alone.
    TranscriptionJobContext failed;
    failed.provider = TranscriptionProvider::assemblyai;
    failed.jobId = QStringLiteral("failed-job");
    *failed.jobRunning = false;
    int spent = 0;
    // A job whose jobRunning flag is false must neither reach this callback nor send a DELETE.
    await(TranscriptionJob::abandonRunningJob(failed, [&spent](auto, auto, auto, auto) {
        ++spent;
        return done();
    }));
    // Gives work started in the background time to show up, as a count read at once could be zero
    // too early.
    spinFor(200ms);
    EXPECT_EQ(spent, 0);
    // Still the single DELETE for gone: the unreachable request went to another port.
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace

/*
 * Runs the AssemblyAI transcriber against a fake HTTP server and checks the whole life of a job:
 * upload, creation, status checks, and the clean-up when the wait ends early. The fixture holds
 * scripted answers for the server, a fake clock for the pauses and a list that collects spend
 * calls. A test sets its answers first, because run() returns only when the transcription has
 * ended, and then reads the recorded requests, the pauses, the spend list and the debug log. A job
 * abandoned while unfinished must be both deleted on the server and billed, and the DELETE may
 * arrive after the result, so tests wait for it separately.
 */
#include "speech/AssemblyAITranscriber.h"

#include "JobTestSupport.h"
#include "SpeechTestSupport.h"
#include "base/AppPaths.h"
#include "core/APIPricing.h"
#include "core/UsageTracker.h"
#include "model/APIUsageRecord.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const std::string uploadPath = "/v2/upload";
const std::string createPath = "/v2/transcript";
// The last segment must equal the id in the creation answer set by SetUp, since the transcriber
// builds the status address from that id.
const std::string statusPath = "/v2/transcript/job-7";

// A real recording of `seconds` of silence, 16 kHz mono 16-bit PCM.
QString writeWav(const QString& path, int seconds)
{
    // Two bytes per sample on one channel: 3 seconds give 16000 * 2 * 3 = 96000 data bytes.
    const quint32 rate = 16000, dataBytes = rate * 2 * quint32(seconds);
    QByteArray wav;
    // WAV numbers are little-endian, so the low byte goes first: 16000, which is 0x3E80, is
    // written as 80 3E 00 00.
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&wav](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    // The RIFF size counts what follows its own first 8 bytes: the rest of the 44-byte header, 36,
    // plus the data. For 3 seconds that is 96036 in a file of 96044 bytes.
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    // The format block is 16 bytes long: PCM as format 1, one channel, the sample rate, the byte
    // rate of 32000, 2 bytes per sample frame and 16 bits per sample. The byte rate and the frame
    // size must agree with dataBytes, or a reader would work out another duration.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataBytes);
    wav.append(QByteArray(int(dataBytes), '\0'));
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
    return path;
}

// Text that is not a JSON object gives an empty object. A test that a member is absent would then
// pass on a broken body, so it is best paired with a test that some member is present.
QJsonObject json(const std::string& body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// Common ground for the tests: a key, an audio file to upload, and answers that lead as far as a
// queued job. The status answers are left to each test. The transcriber reports an abandoned job
// through the spend recorder, so the spend list shows whether and how often a job was billed.
class AssemblyAITranscriberTest : public CloudSpeechFixture {
protected:
    void SetUp() override
    {
        CloudSpeechFixture::SetUp();
        setKey(KeychainKey::assemblyAIAPIKey, QStringLiteral("aai-secret-key"));
        audioFile = writeAudio(QStringLiteral("upload.m4a"));
        // Only the path is built here; no file is written to it. The spend call has to report this
        // path and not audioFile, which is what gets uploaded. The usage record test replaces it
        // with a real WAV.
        recording = TestEnvironment::root() + QStringLiteral("/recording.m4a");
        // These two answers serve every test that does not register the same path again before
        // run().
        server.reply(uploadPath, 200, R"({"upload_url":"https://cdn.example/upload/abc"})");
        server.reply(createPath, 200, R"({"id":"job-7","status":"queued"})");
        // The fake clock supplies the pauses between checks and notes their lengths, so tests can
        // compare the exact waiting schedule.
        transcriber.setJobTiming(clock.timing());
        transcriber.setSpendRecorder(spendInto(spend));
    }

    // Status and body pairs, used in order. The last one repeats, so a single "queued" answer is
    // enough to keep a job unfinished through all nineteen checks of the deadline test.
    void statusAnswers(std::vector<std::pair<int, std::string>> answers) { answerInTurn(server, statusPath, answers); }

    // Uses the fixture's transcriber and blocks until the result is there. The default token is a
    // fresh one that nobody cancels; the cancellation test passes its own.
    Expected<QString, Failure> run(const QString& model = QStringLiteral("universal-3-pro"),
                                   const QString& language = QStringLiteral("pt-BR"), const QStringList& terms = {},
                                   CancellationToken cancel = CancellationToken())
    {
        return await(transcriber.transcribeAssemblyAI(audioFile, recording, model, language, terms, cancel));
    }

    // The DELETE is not part of the awaited result, so it may reach the server after run() has
    // returned. This waits up to five seconds for the first one and gives false if none came; a
    // test that needs the exact number counts the requests afterwards.
    bool waitForStop()
    {
        return spinUntil([this] { return !requestsWith(server, "DELETE", statusPath).empty(); }, 5s);
    }

    AssemblyAITranscriber transcriber;
    FakeJobClock clock;
    std::vector<SpendCall> spend;
    QString audioFile;
    QString recording;
};

// The normal path takes five requests: one upload, one creation and three status checks.
TEST_F(AssemblyAITranscriberTest, UploadCreateAndPollUntilCompleted)
{
    statusAnswers({{200, R"({"status":"queued"})"},
                   {200, R"({"status":"processing"})"},
                   {200, R"({"status":"completed","text":" Olá, mundo."})"}});
    // Characters that have a meaning in an address travel here inside JSON, so the terms must
    // arrive unchanged and in the same order.
    const QStringList terms = {QStringLiteral("Tirn"), QStringLiteral("C++ & #1"), QStringLiteral("Qt")};
    const auto text = run(QStringLiteral("universal-3-pro"), QStringLiteral("pt-BR"), terms);
    ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    // The leading space has to survive: the transcriber hands the text on untrimmed.
    EXPECT_EQ(*text, QStringLiteral(" Olá, mundo."));
    // Two unfinished answers give two pauses. The third answer completes the job and must not be
    // followed by another pause.
    EXPECT_EQ(clock.pauses(), (std::vector<std::chrono::milliseconds>{1s, 1s}));

    const auto requests = server.requests();
    // ASSERT, since the lines below index up to requests[4].
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, uploadPath);
    EXPECT_EQ(requests[0].header("authorization"), "aai-secret-key");
    EXPECT_EQ(requests[0].header("content-type"), "application/octet-stream");
    EXPECT_EQ(requests[0].body, m_audio.toStdString());

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, createPath);
    EXPECT_EQ(requests[1].header("authorization"), "aai-secret-key");
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    const QJsonObject body = json(requests[1].body);
    // The whole object is compared, so a surplus member fails the test as surely as a missing one.
    // The region is cut from "pt-BR" to give "pt", and the model goes out as a list even though
    // there is only one.
    QJsonObject expected;
    expected.insert(QStringLiteral("audio_url"), QStringLiteral("https://cdn.example/upload/abc"));
    expected.insert(QStringLiteral("speech_models"), QJsonArray{QStringLiteral("universal-3-pro")});
    expected.insert(QStringLiteral("punctuate"), true);
    expected.insert(QStringLiteral("format_text"), true);
    expected.insert(QStringLiteral("language_code"), QStringLiteral("pt"));
    expected.insert(QStringLiteral("keyterms_prompt"), QJsonArray::fromStringList(terms));
    EXPECT_EQ(body, expected) << requests[1].body;

    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, statusPath);
        EXPECT_EQ(requests[i].header("authorization"), "aai-secret-key");
    }
    EXPECT_TRUE(spend.empty()); // a finished job is billed by the dispatcher
}

// Calls creationBody directly, without the server, to check which members each combination
// produces.
TEST_F(AssemblyAITranscriberTest, CreationMembersByModelLanguageAndTerms)
{
    const QStringList three = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    struct Case {
        QString model;
        QString language;
        QStringList terms;
        bool withVocabulary;
        QStringList members; // besides audio_url, speech_models, punctuate, format_text
    };
    // Among these models only "universal-3-pro" gets keyterms_prompt; "universal", "slam-1" and
    // the capitalised "Universal-3" get word_boost together with boost_param. Both "auto" and the
    // one-letter "f" ask for language detection, while the other languages set language_code.
    // Turning the vocabulary off or passing no terms removes all the vocabulary members.
    const std::vector<Case> cases = {
        {"universal-3-pro", "auto", three, true, {"language_detection", "keyterms_prompt"}},
        {"universal", "fr", three, true, {"language_code", "word_boost", "boost_param"}},
        {"slam-1", "f", three, true, {"language_detection", "word_boost", "boost_param"}},
        {"Universal-3", "en-US", three, true, {"language_code", "word_boost", "boost_param"}},
        {"universal-3-pro", "fr", three, false, {"language_code"}},
        {"universal", "fr", {}, true, {"language_code"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString() + " " + c.language.toStdString());
        const QJsonObject body =
            AssemblyAITranscriber::creationBody(c.withVocabulary, QStringLiteral("u"), c.model, c.language, c.terms);
        // Both lists are sorted, so only the set of names counts. For "slam-1" that is seven
        // names: the four common ones, language_detection, word_boost and boost_param.
        QStringList keys = body.keys();
        keys.sort();
        QStringList expected = c.members
            + QStringList{QStringLiteral("audio_url"), QStringLiteral("speech_models"), QStringLiteral("punctuate"),
                          QStringLiteral("format_text")};
        expected.sort();
        EXPECT_EQ(keys, expected);
        // The comparison above has already proved which members are present; these branches check
        // their values.
        if (body.contains(QStringLiteral("word_boost"))) {
            EXPECT_EQ(body.value(QStringLiteral("word_boost")).toArray(), QJsonArray::fromStringList(c.terms));
            EXPECT_EQ(body.value(QStringLiteral("boost_param")).toString(), QStringLiteral("default"));
        }
        // Compared as a JSON value, so the string "true" would not pass for the boolean.
        if (body.contains(QStringLiteral("language_detection"))) {
            EXPECT_EQ(body.value(QStringLiteral("language_detection")), QJsonValue(true));
        }
    }
    // The table checks only that language_code is there. This checks its content, with "en-US"
    // shortened to "en".
    EXPECT_EQ(AssemblyAITranscriber::creationBody(true, {}, QStringLiteral("x"), QStringLiteral("en-US"), {})
                  .value(QStringLiteral("language_code"))
                  .toString(),
              QStringLiteral("en"));
}

// A refused creation is repeated without the vocabulary, and the job then runs to its end as
// usual.
TEST_F(AssemblyAITranscriberTest, RefusedWordBoostIsCreatedOnceMoreWithout)
{
    int creations = 0;
    server.on(createPath, [&creations](const httplib::Request&, httplib::Response& res) {
        if (++creations == 1) {
            res.status = 422;
            res.set_content(R"({"error":"word_boost rejected"})", "application/json");
        } else {
            // This answer has no status member: an id alone is enough for the transcriber to start
            // polling.
            res.set_content(R"({"id":"job-7"})", "application/json");
        }
    });
    statusAnswers({{200, R"({"status":"completed","text":"ok"})"}});
    const auto text = run(QStringLiteral("universal"), QStringLiteral("fr"), {QStringLiteral("Tirn")});
    ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    const auto creates = requestsWith(server, "POST", createPath);
    // Exactly two creations: the first with the terms, the second without them. boost_param has to
    // go along with word_boost, as it is sent only with terms.
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_TRUE(json(creates[0].body).contains(QStringLiteral("word_boost")));
    EXPECT_FALSE(json(creates[1].body).contains(QStringLiteral("word_boost")));
    EXPECT_FALSE(json(creates[1].body).contains(QStringLiteral("boost_param")));
    // The log keeps the HTTP status and the server's own message, so the reason for the refusal
    // can still be found although the dictation succeeded.
    EXPECT_TRUE(debugLogText().contains(QStringLiteral("APP AssemblyAI: requête REFUSÉE (422: word_boost rejected)")));
}

// A job that stays queued ends in a timeout error, one DELETE and one spend call.
TEST_F(AssemblyAITranscriberTest, DeadlineEndsTheWaitStopsTheJobAndBillsIt)
{
    statusAnswers({{200, R"({"status":"queued"})"}});
    const auto text = run();
    ASSERT_FALSE(text.has_value());
    ASSERT_TRUE(text.error().apiError());
    EXPECT_EQ(text.error().apiError()->kind(), APIError::Kind::networkTimeout);

    // Cycles start at 0, 1, 2, 5, 8, 11, 16 … 76 seconds: nineteen checks.
    EXPECT_EQ(requestsWith(server, "GET", statusPath).size(), 19u);
    // The first five pauses add up to 11 seconds and the other fourteen, filled in by resize, to
    // 70. The check at 76 seconds is therefore followed by a pause up to 81, past the limit of 80,
    // and no twentieth check is made.
    std::vector<std::chrono::milliseconds> pauses = {1s, 1s, 3s, 3s, 3s};
    pauses.resize(19, 5s);
    EXPECT_EQ(clock.pauses(), pauses);

    // The DELETE must have arrived before it can be counted; counting straight after run() could
    // find none.
    ASSERT_TRUE(waitForStop());
    const auto stop = requestsWith(server, "DELETE", statusPath);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].header("authorization"), "aai-secret-key");
    ASSERT_EQ(spend.size(), 1u);
    EXPECT_EQ(spend[0].provider, TranscriptionProvider::assemblyai);
    EXPECT_EQ(spend[0].model, QStringLiteral("universal-3-pro"));
    EXPECT_EQ(spend[0].recording, recording);
    EXPECT_EQ(spend[0].surcharge, 0.0);

    // This line reports the HTTP status of the DELETE, so it is written only once the server has
    // answered. Seeing the request on the server is not enough, hence a second wait.
    ASSERT_TRUE(spinUntil(
        [] { return debugLogText().contains(QStringLiteral("APP AssemblyAI: arrêt du job job-7 → HTTP 200")); }));
    const QString log = debugLogText();
    // The line break right after "80 s" matters: it shows that no network trouble was added, since
    // every check here was answered properly.
    EXPECT_TRUE(log.contains(QStringLiteral("APP AssemblyAI: job non terminé après 80 s\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "APP AssemblyAI: dictée abandonnée alors que le job job-7 tournait — demande d'arrêt/suppression + dépense "
        "enregistrée (le fournisseur facture un job accepté)")));
    EXPECT_FALSE(log.contains(QStringLiteral("aai-secret-key")));
}

// The transcriber made here has no spend recorder, so the cost of the abandoned job must end up in
// the usage store through the shared tracker.
TEST_F(AssemblyAITranscriberTest, WithoutADispatcherTheAbandonedJobIsWrittenToTheUsageRecords)
{
    auto container = ModelContainer::open(
        {StoreConfiguration{QStringLiteral("usage"),
                            QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("usage.store")),
                            {&APIUsageRecord::recordType()},
                            {}}});
    ASSERT_TRUE(container.has_value());
    // The tracker is shared by the whole process and gets a plain pointer to a context owned by
    // this test's container.
    UsageTracker::shared().setModelContext(&(*container)->mainContext());
    AssemblyAITranscriber plain;
    plain.setJobTiming(clock.timing());
    statusAnswers({{200, R"({"status":"queued"})"}});
    // A real WAV is needed here, because the record's duration and cost have to come out as those
    // of three seconds of audio.
    recording = writeWav(TestEnvironment::root() + QStringLiteral("/recording.wav"), 3);
    const auto text = await(plain.transcribeAssemblyAI(audioFile, recording, QStringLiteral("universal"),
                                                       QStringLiteral("fr"), {}, CancellationToken()));
    // Cleared before the assertions below: a failed ASSERT leaves the test at once and destroys
    // the container, and the shared tracker would be left pointing at a dead context.
    UsageTracker::shared().setModelContext(nullptr);
    ASSERT_TRUE((*container)->mainContext().save());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().apiError()->kind(), APIError::Kind::networkTimeout);

    // Read through a new context after the save, so the test sees what reached the store and not
    // merely what the main context holds in memory.
    auto records = (*container)->makeContext()->fetch<APIUsageRecord>();
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1u);
    const auto& record = *records->front();
    EXPECT_EQ(record.providerRaw, QStringLiteral("assemblyai"));
    EXPECT_EQ(record.model, QStringLiteral("universal"));
    EXPECT_EQ(record.kindRaw, APIUsageRecord::transcriptionKind());
    EXPECT_NEAR(record.audioSeconds, 3.0, 0.01);
    // The expected cost is worked out with the same price function, so a changed price does not
    // break this test.
    EXPECT_NEAR(record.costUSD, APIPricing::transcriptionCost(QStringLiteral("universal"), 3.0, 0), 1e-9);
    EXPECT_TRUE(waitForStop());
}

TEST_F(AssemblyAITranscriberTest, TheLastPassingTroubleIsNamedInTheDeadlineLine)
{
    // Unfinished answers until the last cycles, which fail with 503.
    auto count = std::make_shared<std::atomic<int>>(0);
    server.on(statusPath, [count](const httplib::Request& req, httplib::Response& res) {
        // Of the nineteen checks, the 18th and 19th fail. The method is tested first, so the
        // DELETE to the same address is not counted and gets the ordinary answer.
        if (req.method == "GET" && ++*count >= 18) {
            res.status = 503;
            res.set_content(R"({"error":"overloaded"})", "application/json");
        } else {
            res.set_content(R"({"status":"processing"})", "application/json");
        }
    });
    const auto text = run();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().apiError()->kind(), APIError::Kind::networkTimeout);
    EXPECT_TRUE(debugLogText().contains(QStringLiteral(
        "APP AssemblyAI: job non terminé après 80 s (dernier échec réseau : Service error (503): overloaded)\n")));
    EXPECT_TRUE(waitForStop());
}

// A job that the server itself reports as failed is over: there is nothing left to stop, and no
// spend is recorded.
TEST_F(AssemblyAITranscriberTest, AFailedJobIsNeitherStoppedNorBilled)
{
    statusAnswers(
        {{200, R"({"status":"queued"})"}, {200, R"({"status":"error","error":"Audio duration is too short."})"}});
    const auto text = run();
    ASSERT_FALSE(text.has_value());
    ASSERT_TRUE(text.error().apiError());
    EXPECT_EQ(text.error().apiError()->kind(), APIError::Kind::transcriptionJobFailed);
    EXPECT_EQ(text.error().localizedDescription(),
              QStringLiteral("AssemblyAI n'a pas pu transcrire cette dictée : Audio duration is too short."));
    // Absence cannot be waited for, so a stray DELETE gets 300 ms to show up before the check.
    spinFor(300ms);
    EXPECT_TRUE(requestsWith(server, "DELETE", statusPath).empty());
    EXPECT_TRUE(spend.empty());
    EXPECT_FALSE(debugLogText().contains(QStringLiteral("dictée abandonnée")));
}

TEST_F(AssemblyAITranscriberTest, CancellingWhilePollingStillStopsAndBillsTheJob)
{
    statusAnswers({{200, R"({"status":"processing"})"}});
    // Real pauses, a twentieth as long; the user gives up during the second one.
    auto pauses = std::make_shared<int>(0);
    JobTiming timing;
    // The scheduled pause of 1 s lasts 1000 / 20 = 50 ms here. Cancelling 10 ms into the second
    // pause therefore falls well inside it, after two checks and before a third. The counter is
    // shared so that copies of the function keep one count.
    timing.pause = [pauses](std::chrono::milliseconds d, CancellationToken cancel) {
        if (++*pauses == 2)
            QTimer::singleShot(10ms, [cancel] { cancel.cancel(); });
        return cloud_request::sleepUnlessCancelled(d / 20, cancel);
    };
    transcriber.setJobTiming(timing);
    CancellationToken cancel;
    // The timer cancels a copy of the token and run() still sees it, because copies share one
    // state.
    const auto text = run(QStringLiteral("universal-3-pro"), QStringLiteral("fr"), {}, cancel);
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().isCancellation());
    EXPECT_EQ(requestsWith(server, "GET", statusPath).size(), 2u);
    // The stop request is sent although the user's token is already cancelled, and it still
    // carries the key.
    ASSERT_TRUE(waitForStop());
    EXPECT_EQ(requestsWith(server, "DELETE", statusPath).front().header("authorization"), "aai-secret-key");
    EXPECT_EQ(spend.size(), 1u);
}

TEST_F(AssemblyAITranscriberTest, AnswersThatEndTheWaitAtOnce)
{
    struct Case {
        int status;
        std::string body;
        APIError::Kind kind;
    };
    // Refused requests and answers that cannot be understood end the polling after a single check,
    // unlike the passing troubles 404, 429, 502 and 503 in the other tests. A status that is a
    // number counts as unreadable. The job may still be running in all four cases, so it is
    // stopped and billed.
    const std::vector<Case> cases = {
        {401, R"({"error":"Invalid API key"})", APIError::Kind::serverError},
        {400, "{}", APIError::Kind::serverError},
        {200, "<html>", APIError::Kind::decodingFailed},
        {200, R"({"status":7})", APIError::Kind::decodingFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Empties the recorded requests but keeps the upload and creation answers, which each
        // round needs again. The spend list is emptied too, so the counts below belong to one
        // case.
        server.clear();
        spend.clear();
        statusAnswers({{c.status, c.body}});
        const auto text = run();
        ASSERT_FALSE(text.has_value());
        ASSERT_TRUE(text.error().apiError());
        EXPECT_EQ(text.error().apiError()->kind(), c.kind);
        EXPECT_EQ(requestsWith(server, "GET", statusPath).size(), 1u);
        // Waiting in each round also keeps a late DELETE from being counted for the next case.
        EXPECT_TRUE(waitForStop());
        EXPECT_EQ(spend.size(), 1u);
    }
}

TEST_F(AssemblyAITranscriberTest, CompletedWithoutTextIsEmptyAndPassingTroublesAreWaitedOut)
{
    // 429, 502 and 404 each cost one pause of the normal schedule, 1, 1 and 3 seconds. The fourth
    // answer is a success with an empty text, not an error.
    statusAnswers({{429, "{}"}, {502, "bad gateway"}, {404, "{}"}, {200, R"({"status":"completed"})"}});
    const auto text = run();
    ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    EXPECT_EQ(*text, QString());
    EXPECT_EQ(clock.pauses(), (std::vector<std::chrono::milliseconds>{1s, 1s, 3s}));
}

// An upload answered with 200 but without upload_url is a decoding failure. No job exists yet, so
// nothing is created or billed.
TEST_F(AssemblyAITranscriberTest, UploadAnswerWithoutAddressCreatesNoJob)
{
    server.reply(uploadPath, 200, R"({"url":"x"})");
    const auto text = run();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().apiError()->kind(), APIError::Kind::decodingFailed);
    EXPECT_TRUE(requestsWith(server, "POST", createPath).empty());
    EXPECT_TRUE(spend.empty());
}

// The slash and the question mark in the id must be escaped as %2F and %3F. Sent raw, "?c" would
// turn into a query and the address would name another job.
TEST_F(AssemblyAITranscriberTest, JobIdIsPercentEncodedInTheStatusAddress)
{
    server.reply(createPath, 200, R"({"id":"a/b?c"})");
    server.on("/v2/transcript/a/b?c", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"completed","text":"ok"})", "application/json");
    });
    const auto text = run();
    ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().path, "/v2/transcript/a/b?c"); // decoded by the server: one segment on the wire
    EXPECT_TRUE(requests.back().query.empty());
}

} // namespace

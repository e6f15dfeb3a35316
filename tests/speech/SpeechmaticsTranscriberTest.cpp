/*
 * Drives the Speechmatics job flow against a local HTTP server: upload a recording, poll the job
 * until it ends, fetch the transcript and join its items into text. Job timing comes from a fake
 * clock and spend calls land in a vector, so the tests can inspect waits and billing directly.
 * Besides the normal path, they cover a refused vocabulary, a job the service rejects, and a
 * transcript that can't be fetched or decoded. Two tests need no job: one compares the
 * configuration built for different languages and terms, the other feeds hand-made items to the
 * text assembler.
 */
#include "speech/SpeechmaticsTranscriber.h"

#include "JobTestSupport.h"
#include "SpeechTestSupport.h"
#include "speech/SpeechmaticsTranscript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// The creation path keeps its trailing slash because requests are compared with it exactly. The
// two paths below contain sm-42, the id the creation reply hands out, so changing one means
// changing all three.
const std::string jobsPath = "/v2/jobs/";
const std::string statusPath = "/v2/jobs/sm-42";
const std::string transcriptPath = "/v2/jobs/sm-42/transcript";

// "Hello, world." as the recognised items of a finished job.
const std::string helloWorld = R"({"format":"2.9","results":[
  {"type":"word","alternatives":[{"content":"Hello","confidence":1.0}],"start_time":0.1},
  {"type":"punctuation","attaches_to":"previous","alternatives":[{"content":","}]},
  {"type":"word","alternatives":[{"content":"world"}]},
  {"type":"punctuation","attaches_to":"previous","alternatives":[{"content":"."}]}]})";

// Prepares everything one job needs, so that a test only has to script the status answers and the
// transcript before calling run().
class SpeechmaticsTranscriberTest : public CloudSpeechFixture {
protected:
    void SetUp() override
    {
        // Has to come first: it installs the in-memory secret store that setKey writes to on the
        // next line, and points the cloud providers at the fake server.
        CloudSpeechFixture::SetUp();
        setKey(KeychainKey::speechmaticsAPIKey, QStringLiteral("sm-secret-key"));
        // Also leaves the written bytes in m_audio, which the upload is later compared with.
        audioFile = writeAudio(QStringLiteral("upload.m4a"));
        // Only a path, no file is written there. It differs from audioFile so that a spend entry
        // shows which of the two it was given.
        recording = TestEnvironment::root() + QStringLiteral("/recording.m4a");
        server.reply(jobsPath, 201, R"({"id":"sm-42"})");
        // Waits between polls go through the fake clock, which lists them in pauses().
        transcriber.setJobTiming(clock.timing());
        transcriber.setSpendRecorder(spendInto(spend));
    }

    // Scripts successive answers for the job's status path. The DELETE that stops a job uses the
    // same path, so tests tell the two apart by method.
    void statusAnswers(std::vector<std::pair<int, std::string>> answers) { answerInTurn(server, statusPath, answers); }

    // Runs one whole transcription and blocks until its result is there. The default en-GB is
    // deliberate input: the configuration sent is expected to say en.
    Expected<QString, Failure> run(const std::vector<DictionaryInjector::VocabularyTerm>& terms = {},
                                   const QString& language = QStringLiteral("en-GB"))
    {
        return await(transcriber.transcribeSpeechmatics(audioFile, recording, QStringLiteral("enhanced"), language,
                                                        terms, CancellationToken()));
    }

    SpeechmaticsTranscriber transcriber;
    FakeJobClock clock;
    std::vector<SpendCall> spend;
    QString audioFile;
    QString recording;
};

// Follows a job from creation to text and checks each request it made, in order.
TEST_F(SpeechmaticsTranscriberTest, CreateWaitAndAssembleTheTranscript)
{
    // The first answer has no job object and the second says running; both mean ask again. Only
    // the third, done, lets the transcript be fetched.
    statusAnswers({{200, R"({"other":1})"},
                   {200, R"({"job":{"id":"sm-42","status":"running"}})"},
                   {200, R"({"job":{"id":"sm-42","status":"done"}})"}});
    server.reply(transcriptPath, 200, helloWorld);
    // One term with pronunciations and one without, the latter holding characters that must reach
    // the JSON unchanged.
    const std::vector<DictionaryInjector::VocabularyTerm> terms = {
        {QStringLiteral("Tirn"), {QStringLiteral("teern"), QStringLiteral("turn")}}, {QStringLiteral("C++ & #1"), {}}};
    const auto text = run(terms);
    ASSERT_TRUE(text.has_value()) << text.error().localizedDescription().toStdString();
    EXPECT_EQ(*text, QStringLiteral("Hello, world."));
    // Three polls with two pauses of one second: one for each answer that was not final, none once
    // the job is done.
    EXPECT_EQ(clock.pauses(), (std::vector<std::chrono::milliseconds>{1s, 1s}));

    const auto requests = server.requests();
    // One creation, three status polls and one transcript fetch make five. An assertion, since the
    // indexes used below depend on it.
    ASSERT_EQ(requests.size(), 5u);
    const auto& create = requests[0];
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.path, jobsPath);
    EXPECT_EQ(create.header("authorization"), "Bearer sm-secret-key");
    ASSERT_EQ(partNames(create.parts), (std::vector<std::string>{"config", "data_file"}));
    // The upload is named audio.m4a although the file on disk is upload.m4a, so the local name is
    // not sent.
    EXPECT_EQ(create.parts[1].fileName, "audio.m4a");
    EXPECT_EQ(create.parts[1].contentType, "audio/mp4");
    EXPECT_EQ(create.parts[1].content, m_audio.toStdString());

    const QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(create.parts[0].content)).object();
    const QJsonObject expected = QJsonDocument::fromJson(R"({"type":"transcription","transcription_config":{
        "language":"en","model":"enhanced","additional_vocab":[
          {"content":"Tirn","sounds_like":["teern","turn"]},{"content":"C++ & #1"}]}})")
                                     .object();
    // Compared as JSON objects, so key order does not matter. The language lost its region, and
    // the term without pronunciations has no sounds_like key at all rather than an empty list.
    EXPECT_EQ(config, expected) << create.parts[0].content;

    // Requests 1 to 3 are the polls; 0 was the creation and 4 is the transcript.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, statusPath);
        EXPECT_EQ(requests[i].header("authorization"), "Bearer sm-secret-key");
    }
    EXPECT_EQ(requests[4].path, transcriptPath);
    EXPECT_EQ(requests[4].header("authorization"), "Bearer sm-secret-key");
    // A job that delivers its text makes no call to the spend recorder here; the failing
    // transcript tests show when one is made.
    EXPECT_TRUE(spend.empty());
}

// Checks the job configuration alone, without any request.
TEST_F(SpeechmaticsTranscriberTest, ConfigurationByLanguageAndTerms)
{
    struct Case {
        QString language;
        std::vector<DictionaryInjector::VocabularyTerm> terms;
        // When false, the terms are left out even if some are given, as in the FR-ca case.
        bool withVocabulary;
        std::string expected;
    };
    const std::vector<DictionaryInjector::VocabularyTerm> mixed = {{QStringLiteral("a"), {}},
                                                                   {QStringLiteral("b"), {QStringLiteral("bee")}}};
    // A language is lowercased and cut to its first part, so FR-ca gives fr. The single letter f
    // is not usable as a code and becomes auto. Without terms, additional_vocab is absent even
    // when vocabulary is allowed.
    const std::vector<Case> cases = {
        {"auto", {}, true, R"({"type":"transcription","transcription_config":{"language":"auto","model":"m"}})"},
        {"f", {}, true, R"({"type":"transcription","transcription_config":{"language":"auto","model":"m"}})"},
        {"FR-ca", mixed, false, R"({"type":"transcription","transcription_config":{"language":"fr","model":"m"}})"},
        {"de", mixed, true, R"({"type":"transcription","transcription_config":{"language":"de","model":"m",
            "additional_vocab":[{"content":"a"},{"content":"b","sounds_like":["bee"]}]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        EXPECT_EQ(SpeechmaticsTranscriber::jobConfig(c.withVocabulary, QStringLiteral("m"), c.language, c.terms),
                  QJsonDocument::fromJson(QByteArray::fromStdString(c.expected)).object());
    }
}

// Checks both sides of the retry rule: a refusal without terms is final, while a refusal with
// terms leads to a second creation without the vocabulary.
TEST_F(SpeechmaticsTranscriberTest, CreationWithoutTermsIsNotRetriedOnRefusal)
{
    server.reply(jobsPath, 400, R"({"detail":"bad config"})");
    const auto text = run();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().apiError()->statusCode(), 400);
    EXPECT_EQ(server.requestCount(), 1u);

    // Forgets the refused creation above; otherwise the count further down would be three instead
    // of two.
    server.clear();
    int creations = 0;
    server.on(jobsPath, [&creations](const httplib::Request&, httplib::Response& res) {
        // The counter is raised here and read again on the next line, so the order of the two
        // matters: call 1 gives 422 with an error body, call 2 gives 201 with the job id.
        res.status = ++creations == 1 ? 422 : 201;
        res.set_content(creations == 1 ? R"({"detail":"vocab"})" : R"({"id":"sm-42"})", "application/json");
    });
    statusAnswers({{200, R"({"job":{"status":"done"}})"}});
    // An empty result list still counts as a success, not as a failed transcription.
    server.reply(transcriptPath, 200, R"({"results":[]})");
    const auto retried = run({{QStringLiteral("x"), {}}});
    ASSERT_TRUE(retried.has_value()) << retried.error().localizedDescription().toStdString();
    const auto creates = requestsWith(server, "POST", jobsPath);
    ASSERT_EQ(creates.size(), 2u);
    // The first attempt carried the vocabulary and the second dropped it; sending the same
    // configuration twice would fail the second check.
    EXPECT_NE(creates[0].parts[0].content.find("additional_vocab"), std::string::npos);
    EXPECT_EQ(creates[1].parts[0].content.find("additional_vocab"), std::string::npos);
}

// A job the service itself ended is reported with its reason, with no stop request and no spend
// entry.
TEST_F(SpeechmaticsTranscriberTest, AFailedJobGivesItsReasonAndIsNeitherStoppedNorBilled)
{
    struct Case {
        std::string body;
        QString text;
    };
    // Messages are joined with a middle dot and an error without one is skipped, so a, none, b
    // reads a · b. With an empty or absent error list, the status word itself becomes the reason.
    const std::vector<Case> cases = {
        {R"({"job":{"status":"rejected","errors":[{"message":"a"},{"timestamp":"t"},{"message":"b"}]}})",
         QStringLiteral("Speechmatics n'a pas pu transcrire cette dictée : a · b")},
        {R"({"job":{"status":"rejected","errors":[]}})",
         QStringLiteral("Speechmatics n'a pas pu transcrire cette dictée : rejected")},
        {R"({"job":{"status":"expired"}})",
         QStringLiteral("Speechmatics n'a pas pu transcrire cette dictée : expired")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each round starts with fresh status answers. The creation reply from SetUp is still
        // needed afterwards, because run() creates a new job each time.
        server.clear();
        statusAnswers({{200, c.body}});
        const auto text = run();
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().apiError()->kind(), APIError::Kind::transcriptionJobFailed);
        EXPECT_EQ(text.error().localizedDescription(), c.text);
    }
    // A stop request can arrive after run() has returned, so its absence means something only
    // after a short wait.
    spinFor(300ms);
    EXPECT_TRUE(requestsWith(server, "DELETE", statusPath).empty());
    EXPECT_TRUE(spend.empty());
}

// Once the job is done, a failing transcript fetch is not repeated: the job is abandoned, which
// deletes it on the server and records its spend.
TEST_F(SpeechmaticsTranscriberTest, ATranscriptThatCannotBeFetchedEndsWithTheForcedDeletion)
{
    statusAnswers({{200, R"({"job":{"status":"done"}})"}});
    server.reply(transcriptPath, 500, R"({"detail":"storage unavailable"})");
    const auto text = run();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().localizedDescription(), QStringLiteral("Service error (500): storage unavailable"));
    EXPECT_EQ(requestsWith(server, "GET", transcriptPath).size(), 1u);

    // The deletion is not part of what run() waits for, so the test polls for it, up to five
    // seconds.
    ASSERT_TRUE(spinUntil([this] { return !requestsWith(server, "DELETE", statusPath).empty(); }, 5s));
    const auto stop = requestsWith(server, "DELETE", statusPath).front();
    EXPECT_EQ(stop.query, "force=true");
    EXPECT_EQ(stop.header("authorization"), "Bearer sm-secret-key");
    ASSERT_EQ(spend.size(), 1u);
    EXPECT_EQ(spend[0].provider, TranscriptionProvider::speechmatics);
    EXPECT_EQ(spend[0].model, QStringLiteral("enhanced"));
    // The spend entry names the recording, not the file that was uploaded.
    EXPECT_EQ(spend[0].recording, recording);
    // The log line quotes the status of the deletion's answer, so it can only appear after the
    // request seen above and needs its own wait.
    EXPECT_TRUE(spinUntil(
        [] { return debugLogText().contains(QStringLiteral("APP Speechmatics: arrêt du job sm-42 → HTTP 200")); }));
    EXPECT_FALSE(debugLogText().contains(QStringLiteral("sm-secret-key")));
}

// Here the fetch succeeds with 200 but results is a string instead of a list. The decoding error
// takes the same way out as a failed fetch: one deletion and one spend entry.
TEST_F(SpeechmaticsTranscriberTest, AnUndecodableTranscriptIsAlsoAbandoned)
{
    statusAnswers({{200, R"({"job":{"status":"done"}})"}});
    server.reply(transcriptPath, 200, R"({"results":"nope"})");
    const auto text = run();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().apiError()->kind(), APIError::Kind::decodingFailed);
    EXPECT_TRUE(spinUntil([this] { return !requestsWith(server, "DELETE", statusPath).empty(); }, 5s));
    EXPECT_EQ(spend.size(), 1u);
}

// Checks how items become text: where spaces go, and which items are skipped.
TEST(SpeechmaticsTranscriptTest, AssembleText)
{
    using SpeechmaticsTranscript::Item;
    const auto word = [](const char* s) {
        return Item{QStringLiteral("word"), QList<Item::Alternative>{{QString::fromUtf8(s)}}, {}};
    };
    // Takes the side a mark attaches to as an optional, so that a mark without one can be tried as
    // well.
    const auto mark = [](const char* s, std::optional<QString> attaches) {
        return Item{QStringLiteral("punctuation"), QList<Item::Alternative>{{QString::fromUtf8(s)}}, attaches};
    };
    struct Case {
        QList<Item> items;
        QString text;
    };
    // A mark without a side joins the previous word. One attached to next keeps the space before
    // it and drops the one after, giving il «oui». Items with empty content, no alternatives or no
    // content vanish without leaving a double space, and an item with no type is treated as a
    // word.
    const std::vector<Case> cases = {
        {{word("Hello"), mark(",", std::nullopt), word("world"), mark(".", std::nullopt)},
         QStringLiteral("Hello, world.")},
        {{word("il"), mark("«", QStringLiteral("next")), word("oui"), mark("»", QStringLiteral("previous"))},
         QStringLiteral("il «oui»")},
        {{mark("\"", QStringLiteral("next")), word("yes")}, QStringLiteral("\"yes")},
        {{word("one"), Item{QStringLiteral("word"), QList<Item::Alternative>{{QString()}}, {}}, word("two")},
         QStringLiteral("one two")},
        {{word("one"), Item{{}, QList<Item::Alternative>{}, {}}, Item{{}, std::nullopt, {}},
          Item{{}, QList<Item::Alternative>{{{}}}, {}},
          Item{std::nullopt, QList<Item::Alternative>{{QStringLiteral("two")}}, {}}},
         QStringLiteral("one two")},
        {{}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeechmaticsTranscript::assembleText(c.items), c.text);

    const auto payload = SpeechmaticsTranscript::decode(QByteArray::fromStdString(helloWorld));
    ASSERT_TRUE(payload && payload->results);
    EXPECT_EQ(SpeechmaticsTranscript::assembleText(*payload->results), QStringLiteral("Hello, world."));
    // A missing results field decodes to an absent list, which is not the same as a decoding
    // failure; a top-level array is one.
    const auto empty = SpeechmaticsTranscript::decode("{\"format\":\"2.9\"}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->results.has_value());
    EXPECT_FALSE(SpeechmaticsTranscript::decode("[]").has_value());
}

} // namespace

/*
 * Runs ElevenLabsTranscriber against a fake HTTP server and checks both the multipart requests it
 * sends and how it reads the replies. Each test prepares the key and the server's answers first,
 * lets run() carry one dictation through to its result, and then inspects the requests the server
 * recorded. Together they cover the language code, the limit on key terms, the single retry
 * without them, and the failures that must not be retried.
 */
#include "speech/ElevenLabsTranscriber.h"

#include "SpeechTestSupport.h"
#include "base/DebugLog.h"
#include "support/Await.h"

#include <httplib.h>

using namespace tirn;
using namespace tirn::test;

namespace {

class ElevenLabsTest : public CloudSpeechFixture {
protected:
    // Only language and vocabulary vary between tests. The call blocks until the transcription has
    // finished, so the request and the transcriber, both locals, outlive the work.
    Expected<CloudTranscription, Failure> run(const QString& language,
                                              const std::vector<DictionaryInjector::VocabularyTerm>& terms)
    {
        CloudTranscriptionRequest request;
        request.provider = TranscriptionProvider::elevenlabs;
        request.uploadFile = writeAudio(QStringLiteral("dictation.m4a"));
        request.model = QStringLiteral("scribe_v2");
        request.language = language;
        request.vocabulary = terms;
        ElevenLabsTranscriber transcriber;
        return test::await(transcriber.transcribe(request));
    }
    // Terms are numbered from 0, so the last one sent shows where the list was cut.
    static std::vector<DictionaryInjector::VocabularyTerm> terms(int count)
    {
        std::vector<DictionaryInjector::VocabularyTerm> list;
        for (int i = 0; i < count; ++i)
            list.push_back(
                DictionaryInjector::VocabularyTerm{QStringLiteral("terme%1").arg(i), {QStringLiteral("sounds")}});
        return list;
    }
    const std::string path = "/v1/speech-to-text";
};

TEST_F(ElevenLabsTest, KeyTermsFollowTheLanguageAndARefusalIsRetriedOnceWithout)
{
    setKey(KeychainKey::elevenLabsAPIKey, QStringLiteral("xi-secret"));
    // Tells the attempts apart: the first is refused with 422, any later one succeeds.
    int calls = 0;
    server.on(path, [&calls](const httplib::Request&, httplib::Response& res) {
        if (++calls == 1) {
            res.status = 422;
            res.set_content(R"({"detail":{"status":"invalid_keyterms","message":"Too many keyterms"}})",
                            "application/json");
        } else {
            res.set_content(R"({"text":" Bonjour","language_code":"fr"})", "application/json");
        }
    });
    const auto result = run(QStringLiteral("fr-CA"), terms(3));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    // The leading space is kept: the text is passed on untrimmed.
    EXPECT_EQ(result->text, QStringLiteral(" Bonjour"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& req : requests) {
        EXPECT_EQ(req.path, path);
        EXPECT_EQ(req.header("xi-api-key"), "xi-secret");
    }
    // The second attempt builds a new multipart body instead of sending the first one again.
    EXPECT_NE(boundaryOf(requests[0]), boundaryOf(requests[1]));
    const auto first = requests[0].parts;
    // Each term is a part of its own under the same name, placed after the other fields.
    EXPECT_EQ(partNames(first),
              (std::vector<std::string>{"model_id", "file", "language_code", "keyterms", "keyterms", "keyterms"}));
    EXPECT_EQ(first[0].content, "scribe_v2");
    EXPECT_EQ(first[1].fileName, "audio.m4a");
    EXPECT_EQ(first[1].contentType, "audio/mp4");
    EXPECT_EQ(first[1].content, m_audio.toStdString());
    // "fr-CA" is reduced to its language, "fr".
    EXPECT_EQ(first[2].content, "fr");
    EXPECT_EQ(first[3].content, "terme0");
    EXPECT_EQ(first[5].content, "terme2");
    const auto second = requests[1].parts;
    // The retry drops only the terms; the language and the complete audio are sent again.
    EXPECT_EQ(partNames(second), (std::vector<std::string>{"model_id", "file", "language_code"}));
    EXPECT_EQ(second[1].content, m_audio.toStdString());

    // Lines still waiting to be written must be out before the log is read.
    debuglog_testing::flush();
    const QString log = readDebugLog();
    EXPECT_EQ(
        log.count(QStringLiteral("APP ElevenLabs: requête REFUSÉE (422: Too many keyterms) avec le vocabulaire du "
                                 "dictionnaire → nouvel essai SANS dictionnaire")),
        1)
        << log.toStdString();
}

TEST_F(ElevenLabsTest, NoSecondAttemptWithoutKeyTermsOrForOtherStatuses)
{
    setKey(KeychainKey::elevenLabsAPIKey, QStringLiteral("xi"));
    // Each case lacks one condition for a retry: 401 and 500 come with terms but are not a refusal
    // of them, and 400 comes without any terms to drop.
    struct Case {
        int status;
        int termCount;
    };
    for (const Case c : {Case{401, 3}, Case{400, 0}, Case{500, 2}}) {
        // Forgets the previous case's requests, so the count of one below holds for this case
        // alone.
        server.clear();
        server.reply(path, c.status, R"({"detail":{"message":"nope"}})");
        const auto result = run(QStringLiteral("auto"), terms(c.termCount));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Service error (%1): nope").arg(c.status));
        ASSERT_EQ(server.requestCount(), 1u) << c.status;
        const auto parts = server.requests().front().parts;
        EXPECT_EQ(findPart(parts, "language_code"), nullptr) << "\"auto\" sends no language";
    }
    debuglog_testing::flush();
    EXPECT_FALSE(readDebugLog().contains(QStringLiteral("REFUSÉE")));
}

TEST_F(ElevenLabsTest, KeepsTheFirstHundredTermsAndReadsTheText)
{
    setKey(KeychainKey::elevenLabsAPIKey, QStringLiteral("xi"));
    server.reply(path, 200, R"({"text":""})");
    auto result = run(QStringLiteral("en"), terms(150));
    ASSERT_TRUE(result.has_value());
    // An empty text is a valid result, not an error.
    EXPECT_EQ(result->text, QString());
    const auto parts = server.requests().front().parts;
    int keyTerms = 0;
    for (const auto& p : parts)
        keyTerms += p.name == "keyterms";
    EXPECT_EQ(keyTerms, 100);
    // The last part is term 99, so it is the first hundred of the 150 that are kept, in their
    // order.
    EXPECT_EQ(parts.back().content, "terme99");

    // Valid JSON without a "text" field is a decoding failure, unlike the empty text above.
    server.reply(path, 200, R"({"words":[]})");
    result = run(QStringLiteral("en"), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::decodingFailed);
}

TEST_F(ElevenLabsTest, MissingKeySendsNothing)
{
    // No key is set here, so the run must fail before anything reaches the network.
    const auto result = run(QStringLiteral("fr"), terms(2));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral("Add your ElevenLabs API key in Settings › API keys."));
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace

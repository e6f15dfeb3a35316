/*
 * Checks the transcriber shared by Groq and OpenAI, from the multipart form it uploads to the
 * errors it returns. Tests set a key and a canned answer, then call run, which sends a file
 * through a transcriber for the chosen provider and waits for the result. The recorded form parts
 * show how language and prompt were turned into fields. Failures are covered by stage: no key, an
 * unreadable file, a refused connection and an unusable answer. Some tests also read the debug
 * log, which shows what the result cannot, such as the number of attempts.
 */
#include "speech/OpenAICompatibleTranscriber.h"

#include "SpeechTestSupport.h"
#include "base/DebugLog.h"
#include "support/Await.h"

#include <httplib.h>

using namespace tirn;
using namespace tirn::test;

namespace {

class OpenAICompatibleTest : public CloudSpeechFixture {
protected:
    Expected<CloudTranscription, Failure> run(TranscriptionProvider provider, const QString& language,
                                              std::optional<QString> prompt, const QString& file)
    {
        CloudTranscriptionRequest request;
        request.provider = provider;
        request.uploadFile = file;
        request.preCompressionFile = file;
        // Fixed for both providers, so the OpenAI tests send this model name too; they check the
        // form and the errors, not the choice of model.
        request.model = QStringLiteral("whisper-large-v3-turbo");
        request.language = language;
        request.prompt = std::move(prompt);
        // The provider is given both here and in the request, and the two must agree.
        OpenAICompatibleTranscriber transcriber(provider);
        return test::await(transcriber.transcribe(request));
    }
};

TEST_F(OpenAICompatibleTest, GroqRequestCarriesTheKeyAndTheFormInOrder)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk-test-123"));
    // The extra x_groq field must be ignored, and the leading space makes trimming visible.
    server.reply("/openai/v1/audio/transcriptions", 200, R"({"text":" Bonjour tout le monde","x_groq":{}})");
    const QString file = writeAudio(QStringLiteral("dictation.m4a"));

    const auto result = run(TranscriptionProvider::groq, QStringLiteral("fr-CA"), QStringLiteral("Tirn, Québec"), file);
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral(" Bonjour tout le monde")) << "the text comes back as it was, untrimmed";
    EXPECT_EQ(result->billedModel, QStringLiteral("whisper-large-v3-turbo"));

    ASSERT_EQ(server.requestCount(), 1u);
    const auto req = server.requests().front();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/openai/v1/audio/transcriptions");
    EXPECT_EQ(req.query, "");
    EXPECT_EQ(req.header("authorization"), "Bearer gsk-test-123");
    const auto parts = req.parts;
    // The whole ordered list is compared, so a missing, added or moved part fails. The indexes
    // below depend on this order.
    EXPECT_EQ(partNames(parts),
              (std::vector<std::string>{"file", "model", "language", "temperature", "response_format", "prompt"}));
    // The user's file name is not sent: dictation.m4a goes out as audio.m4a, keeping just the
    // extension.
    EXPECT_EQ(parts[0].fileName, "audio.m4a");
    EXPECT_EQ(parts[0].contentType, "audio/mp4");
    EXPECT_EQ(parts[0].content, m_audio.toStdString());
    EXPECT_EQ(parts[1].content, "whisper-large-v3-turbo");
    // Cut down from fr-CA.
    EXPECT_EQ(parts[2].content, "fr");
    EXPECT_EQ(parts[3].content, "0");
    EXPECT_EQ(parts[4].content, "json");
    EXPECT_EQ(parts[5].content, QStringLiteral("Tirn, Québec").toStdString());

    // Log lines may still be waiting to be written, so they are flushed before the log is read.
    debuglog_testing::flush();
    const QString log = readDebugLog();
    EXPECT_TRUE(log.contains(QStringLiteral("APP upload: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("→ 127.0.0.1")));
    EXPECT_FALSE(log.contains(QStringLiteral("gsk-test-123"))) << "the key never reaches the log";
}

TEST_F(OpenAICompatibleTest, LanguageAndPromptPartsFollowTheirRules)
{
    setKey(KeychainKey::openAIAPIKey, QStringLiteral("sk-openai"));
    server.reply("/v1/audio/transcriptions", 200, R"({"text":"ok"})");
    const QString file = writeAudio(QStringLiteral("short.wav"));
    struct Case {
        QString language;
        std::optional<QString> prompt;
        std::optional<std::string> expectedLanguage;
        std::optional<std::string> expectedPrompt;
    };
    // "auto" and the one-letter "f" send no language part, "EN" is lowered to "en" and "de-DE" is
    // cut to "de". An empty prompt sends no part, while three spaces count as a prompt and are
    // sent unchanged.
    const std::vector<Case> cases = {
        {QStringLiteral("auto"), std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("EN"), QString(), "en", std::nullopt},
        {QStringLiteral("f"), QStringLiteral("   "), std::nullopt, "   "},
        {QStringLiteral("de-DE"), QStringLiteral("Zoë"), "de", "Zoë"},
    };
    for (const Case& c : cases) {
        // Makes the count of one below hold in each round.
        server.clear();
        const auto result = run(TranscriptionProvider::openai, c.language, c.prompt, file);
        ASSERT_TRUE(result.has_value()) << c.language.toStdString();
        ASSERT_EQ(server.requestCount(), 1u);
        const auto req = server.requests().front();
        EXPECT_EQ(req.path, "/v1/audio/transcriptions");
        EXPECT_EQ(req.header("authorization"), "Bearer sk-openai");
        const auto parts = req.parts;
        EXPECT_EQ(parts.front().fileName, "audio.wav");
        EXPECT_EQ(parts.front().contentType, "audio/wav");
        const FormPart* language = findPart(parts, "language");
        const FormPart* prompt = findPart(parts, "prompt");
        // A part that was not sent becomes nullopt, so it stays distinct from a part sent with
        // empty content, which would be an empty string.
        EXPECT_EQ(language ? std::optional<std::string>(language->content) : std::nullopt, c.expectedLanguage)
            << c.language.toStdString();
        EXPECT_EQ(prompt ? std::optional<std::string>(prompt->content) : std::nullopt, c.expectedPrompt)
            << c.language.toStdString();
    }
}

TEST_F(OpenAICompatibleTest, MissingOrEmptyKeyFailsBeforeAnythingIsSent)
{
    const QString file = writeAudio(QStringLiteral("d.m4a"));
    auto result = run(TranscriptionProvider::groq, QStringLiteral("fr"), std::nullopt, file);
    ASSERT_FALSE(result.has_value());
    // apiError() returns a pointer that can be null for other sorts of failure, so it is checked
    // before it is followed.
    ASSERT_NE(result.error().apiError(), nullptr);
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::missingAPIKey);
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Add your Groq API key in Settings › API keys."));

    // A stored but empty key must give the same kind of message as no key, naming the provider
    // that was asked for.
    setKey(KeychainKey::openAIAPIKey, QString());
    result = run(TranscriptionProvider::openai, QStringLiteral("fr"), std::nullopt, file);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Add your OpenAI API key in Settings › API keys."));

    setKey(KeychainKey::groqAPIKey, QStringLiteral("k"));
    // The keyring locks before the keys were ever read: saved keys are only known from it.
    KeychainManager::shared().forgetCachedItems();
    // Set after the key was stored, so a key does exist and the error below comes from the failed
    // read, not from an absent item.
    m_secrets->setFailure(secret_status::locked);
    result = run(TranscriptionProvider::groq, QStringLiteral("fr"), std::nullopt, file);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::missingAPIKey)
        << "an unreadable keychain counts as no key";
    // Covers the three attempts above: none of them may reach the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OpenAICompatibleTest, AnswersThatAreNotATranscript)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("k"));
    const QString file = writeAudio(QStringLiteral("d.m4a"));

    // The user sees the status and the message taken from the error body; its other fields are
    // left out.
    server.reply("/openai/v1/audio/transcriptions", 500, R"({"error":{"message":"Model overloaded","type":"x"}})");
    auto result = run(TranscriptionProvider::groq, QStringLiteral("fr"), std::nullopt, file);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Service error (500): Model overloaded"));
    EXPECT_EQ(server.requestCount(), 1u) << "an answer from the server is never retried";

    // A 200 status is not enough: valid JSON without a "text" field is a decoding failure.
    server.reply("/openai/v1/audio/transcriptions", 200, R"({"transcript":"x"})");
    result = run(TranscriptionProvider::groq, QStringLiteral("fr"), std::nullopt, file);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::decodingFailed);

    // This path was never written. The failure must arrive as a generic error, so callers can tell
    // a local file problem from one with the service.
    result = run(TranscriptionProvider::groq, QStringLiteral("fr"), std::nullopt, file + QStringLiteral(".missing"));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().genericError(), nullptr) << "an unreadable file is its own error";
}

TEST_F(OpenAICompatibleTest, ARefusedConnectionIsRetriedOnceWithANewBody)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("k"));
    const QString file = writeAudio(QStringLiteral("d.m4a"));
    // Nothing listens on a port taken from a server that was shut down.
    QUrl closed;
    {
        // The address is read while the server is alive and kept after the scope has shut it down,
        // which leaves a real local port that refuses connections.
        FakeHttpServer gone;
        closed = QUrl(gone.baseUrl());
    }
    // Overrides the address for Groq, so this must come before run builds its request.
    CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, closed);
    const auto result = run(TranscriptionProvider::groq, QStringLiteral("fr"), std::nullopt, file);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isNetworkCode(NetworkError::Code::cannotConnectToHost));
    debuglog_testing::flush();
    const QString log = readDebugLog();
    // The first attempt fails, one retry is announced, and the retry fails too: one retry line and
    // two failure lines. The exact counts need a log that holds no such lines from elsewhere.
    EXPECT_EQ(log.count(QStringLiteral("la requête n'a jamais atteint le serveur → 1 réessai")), 1);
    EXPECT_EQ(log.count(QStringLiteral("APP upload ÉCHOUÉ après")), 2) << "each attempt builds and sends its own body";
}

} // namespace

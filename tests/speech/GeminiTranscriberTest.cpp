/*
 * Runs the Gemini transcriber against a local fake HTTP server and checks the request it sends as
 * well as the result or error it returns. A test stores a key, registers an answer for the exact
 * generateContent path of a model, writes an audio file and calls run, which builds the request
 * and waits for the outcome. The recorded request body is then unpacked by sentParts, so that the
 * instruction and the audio can be checked apart. Where a refusal is expected before sending, the
 * server's request count must still be zero.
 */
#include "speech/GeminiTranscriber.h"

#include "SpeechTestSupport.h"
#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tirn;
using namespace tirn::test;

namespace {

// A successful answer built to show two rules at once: the spaces before and the newline after the
// text must be trimmed, and the second part must be dropped. The result is therefore "Bonjour
// Émile." and nothing else.
const char* const answer =
    R"({"candidates":[{"content":{"parts":[{"text":"  Bonjour Émile.\n"},{"text":"ignored"}],"role":"model"}}]})";

class GeminiTest : public CloudSpeechFixture {
protected:
    Expected<CloudTranscription, Failure> run(const QString& model, const QString& language,
                                              std::optional<QString> prompt, const QString& file)
    {
        CloudTranscriptionRequest request;
        request.provider = TranscriptionProvider::gemini;
        request.uploadFile = file;
        request.model = model;
        request.language = language;
        // A missing prompt and an empty one stay distinct up to the transcriber, which has to
        // treat them alike; the variants test passes both.
        request.prompt = std::move(prompt);
        GeminiTranscriber transcriber;
        // The wait ends before the local transcriber and request are destroyed, so the task never
        // outlives them.
        return test::await(transcriber.transcribe(request));
    }
    // Returns the parts of the single entry in contents. The count is checked with EXPECT because
    // ASSERT needs a function returning void. A body that is not JSON gives a failed check and an
    // empty array, not a crash here.
    static QJsonArray sentParts(const FakeHttpServer::Recorded& req)
    {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const QJsonArray contents = body.value(QStringLiteral("contents")).toArray();
        EXPECT_EQ(contents.size(), 1);
        return contents.first().toObject().value(QStringLiteral("parts")).toArray();
    }
};

TEST_F(GeminiTest, RequestShapeWithTheKeyOnlyInTheHeader)
{
    setKey(KeychainKey::geminiAPIKey, QStringLiteral("AIza-secret"));
    server.reply("/v1beta/models/gemini-2.5-pro:generateContent", 200, answer);
    const QString file = writeAudio(QStringLiteral("dictation.m4a"));

    const auto result =
        run(QStringLiteral("gemini-2.5-pro"), QStringLiteral("fr-CA"), QStringLiteral("Émile, Tirn"), file);
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral("Bonjour Émile.")) << "first part only, trimmed";
    EXPECT_EQ(result->billedModel, QStringLiteral("gemini-2.5-pro"));

    // Must stop the test here, since front() on an empty list is undefined.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto req = server.requests().front();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.query, "") << "the key never travels in the address";
    EXPECT_EQ(req.header("x-goog-api-key"), "AIza-secret");
    EXPECT_EQ(req.header("content-type"), "application/json");
    // Together with the empty query and the header check above, this pins the key to one place in
    // the request.
    EXPECT_EQ(req.body.find("AIza-secret"), std::string::npos);
    const QJsonArray parts = sentParts(req);
    ASSERT_EQ(parts.size(), 2);
    // Comparing the whole key list also catches an extra field, which looking up "text" alone
    // would miss.
    EXPECT_EQ(parts[0].toObject().keys(), QStringList{QStringLiteral("text")});
    // The region is dropped from the language, so fr-CA becomes "French". The prompt adds a second
    // sentence after a newline, with its terms copied unchanged.
    EXPECT_EQ(
        parts[0].toObject().value(QStringLiteral("text")).toString(),
        QStringLiteral("Transcribe this audio recording verbatim in French. Output ONLY the transcription text — "
                       "no preamble, no notes, no quotes.\nThe speaker may use these specific terms/names — spell "
                       "them exactly like this when heard: Émile, Tirn"));
    EXPECT_EQ(parts[1].toObject().keys(), QStringList{QStringLiteral("inline_data")});
    const QJsonObject inlineData = parts[1].toObject().value(QStringLiteral("inline_data")).toObject();
    EXPECT_EQ(inlineData.value(QStringLiteral("mime_type")).toString(), QStringLiteral("audio/mp4"));
    EXPECT_EQ(QByteArray::fromBase64(inlineData.value(QStringLiteral("data")).toString().toLatin1()), m_audio);
    // Needed beside the decoding check above: fromBase64 skips characters outside the alphabet by
    // default, so data wrapped over several lines would still decode to the same audio.
    EXPECT_FALSE(inlineData.value(QStringLiteral("data")).toString().contains(QLatin1Char('\n')));
}

TEST_F(GeminiTest, ModelLanguageAndPromptVariants)
{
    setKey(KeychainKey::geminiAPIKey, QStringLiteral("k"));
    server.reply("/v1beta/models/gemini-2.5-flash:generateContent", 200, answer);
    server.reply("/v1beta/models/gemini-3.5-flash:generateContent", 200, answer);
    const QString wav = writeAudio(QStringLiteral("small.wav"));
    const QString wave = writeAudio(QStringLiteral("small.wave"));
    struct Case {
        QString model, language;
        std::optional<QString> prompt;
        QString file;
        std::string path, languageName, mime;
    };
    // The whisper id and the empty id both fall back to gemini-2.5-flash, while gemini-3.5-flash
    // keeps its own path. Language codes are matched by case: "fr" is named French, but "FR" gets
    // the neutral wording, as "auto" does. Both nullopt and an empty prompt must leave out the
    // vocabulary sentence.
    const std::vector<Case> cases = {
        {QStringLiteral("whisper-large-v3"), QStringLiteral("auto"), std::nullopt, wav,
         "/v1beta/models/gemini-2.5-flash:generateContent", "the spoken language", "audio/wav"},
        {QStringLiteral("gemini-3.5-flash"), QStringLiteral("en-US"), QString(), wave,
         "/v1beta/models/gemini-3.5-flash:generateContent", "the spoken language", "audio/mp4"},
        {QStringLiteral(""), QStringLiteral("FR"), QString(), wav, "/v1beta/models/gemini-2.5-flash:generateContent",
         "the spoken language", "audio/wav"},
        {QStringLiteral("gemini-2.5-flash"), QStringLiteral("fr"), std::nullopt, wav,
         "/v1beta/models/gemini-2.5-flash:generateContent", "French", "audio/wav"},
    };
    for (const Case& c : cases) {
        // Drops the previous round's request, so that front() below is this round's. The two
        // replies registered before the loop have to keep working after it.
        server.clear();
        ASSERT_TRUE(run(c.model, c.language, c.prompt, c.file).has_value()) << c.model.toStdString();
        const auto req = server.requests().front();
        EXPECT_EQ(req.path, c.path);
        const QJsonArray parts = sentParts(req);
        const QString instruction = parts[0].toObject().value(QStringLiteral("text")).toString();
        EXPECT_EQ(instruction,
                  QStringLiteral("Transcribe this audio recording verbatim in ")
                      + QString::fromStdString(c.languageName)
                      + QStringLiteral(". Output ONLY the transcription text — no preamble, no notes, no quotes."))
            << "no vocabulary sentence without a prompt";
        EXPECT_EQ(parts[1]
                      .toObject()
                      .value(QStringLiteral("inline_data"))
                      .toObject()
                      .value(QStringLiteral("mime_type"))
                      .toString(),
                  QString::fromStdString(c.mime));
    }
}

// The ids try a slash, a question mark, a space, a hash and a non-ASCII letter. They start with
// "gemini", unlike the whisper id above, which is replaced by a default model instead of being
// refused.
TEST_F(GeminiTest, AModelIdThatCouldChangeThePathIsRefusedUnsent)
{
    setKey(KeychainKey::geminiAPIKey, QStringLiteral("k"));
    const QString file = writeAudio(QStringLiteral("d.m4a"));
    for (const QString& model : {QStringLiteral("gemini/../../v1/files"), QStringLiteral("gemini-2.5?key=x"),
                                 QStringLiteral("gemini 2"), QStringLiteral("gemini#x"), QStringLiteral("geminié")}) {
        const auto result = run(model, QStringLiteral("fr"), std::nullopt, file);
        ASSERT_FALSE(result.has_value()) << model.toStdString();
        // The refusal is reported as invalidResponse although no response exists, so callers
        // cannot take that kind as proof that the server was reached.
        EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::invalidResponse);
    }
    // Checked after the loop, so one request from any of the five ids would fail it.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GeminiTest, FailuresOfTheAnswerAndOfTheKey)
{
    const QString file = writeAudio(QStringLiteral("d.m4a"));
    // No key has been stored yet at this point; setKey must stay below this block for the missing
    // key message to appear.
    auto result = run(QStringLiteral("gemini-2.5-flash"), QStringLiteral("fr"), std::nullopt, file);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral("Add your Google Gemini API key in Settings › API keys."));
    EXPECT_EQ(server.requestCount(), 0u);

    setKey(KeychainKey::geminiAPIKey, QStringLiteral("k"));
    const char* path = "/v1beta/models/gemini-2.5-flash:generateContent";
    struct Case {
        int status;
        std::string body;
        APIError::Kind kind;
    };
    // The first three bodies are valid JSON that breaks off one level deeper each time: no
    // candidate, no parts, then a part without text. The 403 case must stay last, because the
    // check after the loop reads the message from the final result.
    for (const Case& c :
         std::vector<Case>{{200, R"({"candidates":[]})", APIError::Kind::decodingFailed},
                           {200, R"({"candidates":[{"content":{}}]})", APIError::Kind::decodingFailed},
                           {200, R"({"candidates":[{"content":{"parts":[{}]}}]})", APIError::Kind::decodingFailed},
                           {200, "not json", APIError::Kind::decodingFailed},
                           {403, R"({"error":{"message":"API key not valid"}})", APIError::Kind::serverError}}) {
        // Registering the same path again has to replace the earlier answer, or later cases would
        // be judged on the first body.
        server.reply(path, c.status, c.body);
        result = run(QStringLiteral("gemini-2.5-flash"), QStringLiteral("fr"), std::nullopt, file);
        ASSERT_FALSE(result.has_value()) << c.body;
        EXPECT_EQ(result.error().apiError()->kind(), c.kind) << c.body;
    }
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Service error (403): API key not valid"));
}

} // namespace

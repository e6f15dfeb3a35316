/*
 * These tests send chat turns through the client to a local server and compare the exact request
 * of each vendor, the text read from its reply and the error given when something fails. A call
 * passes through consent, then the key, then the network, then the reading of the answer and the
 * booking of its usage, and the tests stop it at each of these stages. Usage rows are read back
 * from the store through a separate context. The on-device provider takes another path, with no
 * consent, key, request or usage row.
 */
#include "ai/LanguageModelClient.h"

#include "LLMTestFixture.h"
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "core/APINetworkClient.h"
#include "core/APIPricing.h"
#include "core/KeychainManager.h"
#include "model/APIUsageRecord.h"
#include "platform/SecretStore.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/FakeConsentPrompter.h"
#include "support/FakeHttpServer.h"
#include "support/FakeOnDeviceLanguageModel.h"
#include "support/FakeSecretStore.h"
#include "support/FreePort.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// Comparing parsed objects ignores the order of the fields and the spacing, which the vendors
// don't care about either.
QJsonObject bodyOf(const test::FakeHttpServer::Recorded& r)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Replaces the base's record type by usage rows and adds a scripted answer to the consent
// question.
class LanguageModelClientTest : public test::LLMTestFixture {
protected:
    // Answers with choice 0, which grants consent; choice 1 refuses. It also keeps the questions
    // asked, so tests can count them.
    test::FakeConsentPrompter prompter{0};

    std::vector<const RecordType*> recordTypes() const override { return {&APIUsageRecord::recordType()}; }
    void SetUp() override
    {
        LLMTestFixture::SetUp();
        // The base has already granted every vendor used here, so the prompter is asked nothing
        // unless a test calls `forgetConsents` first.
        ThirdPartyConsentCenter::shared().setPrompter(&prompter);
    }
    void TearDown() override
    {
        // The consent centre is shared and the prompter is a member of this fixture, so the
        // pointer has to go before the fixture does.
        ThirdPartyConsentCenter::shared().setPrompter(nullptr);
        LLMTestFixture::TearDown();
    }
    // The grants of `SetUp` live in the group settings file; without it the next cloud call has to
    // ask again.
    static void forgetConsents() { QFile::remove(AppPaths::groupSettingsFile()); }
    // The rows on disk, as another context reads them back: each is saved with its call.
    std::vector<std::shared_ptr<APIUsageRecord>> usageRows()
    {
        // The context is local, but the rows are shared pointers and outlive it.
        ModelContext fresh(*container);
        return fresh.fetch<APIUsageRecord>().value();
    }

    // Waits for the asynchronous call and returns its result, so the tests read in sequence. The
    // default of 777 reappears in the expected bodies, which shows that the limit comes from the
    // caller.
    Expected<QString, Failure> send(QList<ChatMessage> turns, QString model, std::optional<QString> system,
                                    AIProvider p, int maxTokens = 777)
    {
        return test::await(client.send(std::move(turns), std::move(model), std::move(system), maxTokens, p));
    }
};

// The smallest good reply of each vendor. The token counts differ from one another, so a swap of
// input and output would show in the usage row.
const char* anthropicOK =
    R"({"content":[{"type":"text","text":"Bonjour"}],"usage":{"input_tokens":10,"output_tokens":20}})";
const char* openAIOK =
    R"({"choices":[{"message":{"content":"Salut"}}],"usage":{"prompt_tokens":3,"completion_tokens":4}})";
const char* geminiOK =
    R"({"candidates":[{"content":{"parts":[{"text":"Allo"}]}}],"usageMetadata":{"promptTokenCount":5,"candidatesTokenCount":6}})";

// Checks headers and body as a whole. The three turns keep their order and roles, and even a turn
// with the role "system" stays among the messages.
TEST_F(LanguageModelClientTest, AnthropicRequest)
{
    server.reply("/v1/messages", 200, anthropicOK);
    auto r = send({ChatMessage::user("U1"), ChatMessage::assistant("A1"), ChatMessage{"system", "U2"}},
                  "claude-haiku-4-5", QString(), AIProvider::claude);
    ASSERT_TRUE(r) << r.error().localizedDescription().toStdString();
    EXPECT_EQ(*r, QStringLiteral("Bonjour"));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto req = server.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.header("x-api-key"), "test-key");
    EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(req.header("content-type"), "application/json");
    // An absent header reads as the empty string: the key travels in `x-api-key` and not as a
    // bearer token.
    EXPECT_EQ(req.header("authorization"), "");
    EXPECT_EQ(bodyOf(req), parse(R"({"model":"claude-haiku-4-5","max_tokens":777,"system":"",
        "messages":[{"role":"user","content":"U1"},{"role":"assistant","content":"A1"},{"role":"system","content":"U2"}]})"))
        << "an empty system text is sent as an empty string";

    server.clear();
    // `std::nullopt` and an empty `QString` differ here: the first leaves the field out, the
    // second sent `"system":""` above.
    ASSERT_TRUE(send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude));
    EXPECT_FALSE(bodyOf(server.requests()[0]).contains("system")) << "no system text, no field";
}

// OpenAI and Groq share one request format and differ in the path, where Groq has `/openai` in
// front. The limit is called `max_completion_tokens` here, and the system text becomes the first
// message.
TEST_F(LanguageModelClientTest, OpenAICompatibleRequests)
{
    server.reply("/v1/chat/completions", 200, openAIOK);
    server.reply("/openai/v1/chat/completions", 200, openAIOK);

    ASSERT_TRUE(send({ChatMessage::user("U")}, "gpt-5.4-mini", QString(), AIProvider::openai));
    // The model name contains a slash. That is fine for this vendor because the name travels in
    // the body, not in the address.
    ASSERT_TRUE(send({ChatMessage::user("U")}, "openai/gpt-oss-20b", QStringLiteral("S"), AIProvider::groq, 1024));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer test-key");
    EXPECT_EQ(bodyOf(reqs[0]), parse(R"({"model":"gpt-5.4-mini","max_completion_tokens":777,
        "messages":[{"role":"user","content":"U"}]})"))
        << "an empty system text gives no system message";
    EXPECT_EQ(reqs[1].path, "/openai/v1/chat/completions");
    EXPECT_EQ(bodyOf(reqs[1]), parse(R"({"model":"openai/gpt-oss-20b","max_completion_tokens":1024,
        "messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}]})"));
}

// Five calls cover the two ways of passing the system text: gemini models take it in a field of
// its own, while for gemma models it is worked into the turns.
TEST_F(LanguageModelClientTest, GeminiRequests)
{
    server.reply("/v1beta/models/gemini-2.5-flash:generateContent", 200, geminiOK);
    server.reply("/v1beta/models/gemma-4-31b-it:generateContent", 200, geminiOK);
    // Begins with the assistant, so the test can tell the user turn from the first turn when the
    // system text is merged.
    const QList<ChatMessage> turns = {ChatMessage::assistant("A"), ChatMessage::user("B")};

    ASSERT_TRUE(send(turns, "gemini-2.5-flash", QStringLiteral("S"), AIProvider::gemini));
    ASSERT_TRUE(send(turns, "gemma-4-31b-it", QStringLiteral("S"), AIProvider::gemini));
    ASSERT_TRUE(send({ChatMessage::assistant("A")}, "gemma-4-31b-it", QStringLiteral("S"), AIProvider::gemini));
    ASSERT_TRUE(send({}, "gemma-4-31b-it", QStringLiteral("S"), AIProvider::gemini));
    ASSERT_TRUE(send(turns, "gemini-2.5-flash", QString(), AIProvider::gemini));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 5u);
    // Every call carries the key in its own header.
    for (const auto& req : reqs) {
        EXPECT_EQ(req.header("x-goog-api-key"), "test-key");
        EXPECT_EQ(req.query, "") << "the key never travels in the address";
        EXPECT_EQ(req.header("authorization"), "");
    }
    EXPECT_EQ(reqs[0].path, "/v1beta/models/gemini-2.5-flash:generateContent");
    // The role "assistant" is called "model" here, and the system text gets its own
    // `systemInstruction`.
    EXPECT_EQ(bodyOf(reqs[0]),
              parse(R"({"contents":[{"role":"model","parts":[{"text":"A"}]},{"role":"user","parts":[{"text":"B"}]}],
        "systemInstruction":{"role":"user","parts":[{"text":"S"}]},"generationConfig":{"maxOutputTokens":777}})"));
    // For gemma the system text goes in front of the user turn with an empty line between: "S" and
    // "B" give "S\n\nB". The assistant turn before it is left as it was.
    EXPECT_EQ(
        bodyOf(reqs[1]),
        parse(R"({"contents":[{"role":"model","parts":[{"text":"A"}]},{"role":"user","parts":[{"text":"S\n\nB"}]}],
        "generationConfig":{"maxOutputTokens":777}})"));
    // With no user turn to merge into, a new one holding the system text is put at the front.
    EXPECT_EQ(bodyOf(reqs[2]),
              parse(R"({"contents":[{"role":"user","parts":[{"text":"S"}]},{"role":"model","parts":[{"text":"A"}]}],
        "generationConfig":{"maxOutputTokens":777}})"));
    // With no turns at all, the system text alone makes up the conversation.
    EXPECT_EQ(
        bodyOf(reqs[3]),
        parse(R"({"contents":[{"role":"user","parts":[{"text":"S"}]}],"generationConfig":{"maxOutputTokens":777}})"));
    // An empty system text leaves the field out, as with OpenAI and unlike Anthropic.
    EXPECT_EQ(bodyOf(reqs[4]),
              parse(R"({"contents":[{"role":"model","parts":[{"text":"A"}]},{"role":"user","parts":[{"text":"B"}]}],
        "generationConfig":{"maxOutputTokens":777}})"));
}

// This vendor's model name becomes part of the request path, so a slash, a question mark or dots
// could change which address is called. Such names are refused before anything is sent.
TEST_F(LanguageModelClientTest, GeminiModelIdentifierMustBeAPlainName)
{
    for (const char* model : {"../../evil", "gemini?x=1", "a/b", "gem ini", "", "..", "modèle"}) {
        // The last name has a letter outside ASCII and is decoded as UTF-8, so it reaches the
        // check as a real accented letter.
        const auto r = send({ChatMessage::user("U")}, QString::fromUtf8(model), std::nullopt, AIProvider::gemini);
        ASSERT_FALSE(r) << model;
        EXPECT_EQ(r.error().localizedDescription(), QStringLiteral("The model identifier is not valid.")) << model;
    }
    EXPECT_EQ(server.requestCount(), 0u);
    // An early refusal must also leave the client idle, or it would look busy for good.
    EXPECT_FALSE(client.isProcessing());
}

TEST_F(LanguageModelClientTest, NoKeyOrAddressInErrorsOrTheLog)
{
    // A key with a text of its own, so that finding it in a message or in the log can't be a
    // coincidence.
    ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("sk-very-secret"), KeychainKey::geminiAPIKey));
    server.reply("/v1beta/models/gemini-2.5-flash:generateContent", 400,
                 R"({"error":{"message":"API key not valid."}})");
    auto r = send({ChatMessage::user("U")}, "gemini-2.5-flash", std::nullopt, AIProvider::gemini);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().localizedDescription(), QStringLiteral("Service error (400): API key not valid."));

    // A port outside the range the system hands out by itself is unlikely to be taken by another
    // program before the call, so the connection is refused.
    const quint16 port = test::freePortOutsideEphemeralRange(); // nothing listens there
    ASSERT_NE(port, 0);
    client.setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    r = send({ChatMessage::user("U")}, "gemini-2.5-flash", std::nullopt, AIProvider::gemini);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().isNetworkCode(NetworkError::Code::cannotConnectToHost));
    // Looks at the message for the user, the technical detail and the log. The key must be in none
    // of them, nor the method name that would betray the request address.
    for (const QString& text : {r.error().localizedDescription(), r.error().networkError()->detail, readDebugLog()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("sk-very-secret"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("generateContent"))) << text.toStdString();
    }
}

// The vendors split their text differently, and each has its own rule for putting it together.
TEST_F(LanguageModelClientTest, AnswersAreReadAsEachVendorGivesThem)
{
    // Text blocks are joined by a line feed. The tool block and the text block without text are
    // skipped and add no empty line, so "un" and "deux" give "un\ndeux".
    server.reply(
        "/v1/messages", 200,
        R"({"content":[{"type":"text","text":"un"},{"type":"tool_use"},{"type":"text","text":"deux"},{"type":"text"}]})");
    auto r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QStringLiteral("un\ndeux"));
    // The cost is set to 0.0 and not left empty: a call took place, even if it named no tokens.
    EXPECT_EQ(client.lastCostUSD(), 0.0) << "usage absent counts 0 tokens";

    server.reply("/v1/messages", 200, R"({"content":[{"type":"image"}]})");
    r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude);
    ASSERT_TRUE(r) << "an answer without text is the empty text, no error";
    EXPECT_EQ(*r, QString());

    // The first choice is the answer and the second is ignored.
    server.reply("/v1/chat/completions", 200,
                 R"({"choices":[{"message":{"content":"  premier \n"}},{"message":{"content":"second"}}]})");
    r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::openai);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QStringLiteral("  premier \n")) << "returned untrimmed";

    // Parts of one candidate are joined directly and candidates by a line feed: "a" and "b" give
    // "ab", the empty candidate drops out, and "c" follows on the next line.
    server.reply(
        "/v1beta/models/g:generateContent", 200,
        R"({"candidates":[{"content":{"parts":[{"text":"a"},{},{"text":"b"}]}},{},{"content":{"parts":[{"text":"c"}]}}]})");
    r = send({ChatMessage::user("U")}, "g", std::nullopt, AIProvider::gemini);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QStringLiteral("ab\nc"));
}

// Replies with status 200 that still can't be used. All end in the same message, whatever part was
// unreadable.
TEST_F(LanguageModelClientTest, UnreadableAnswers)
{
    struct Case {
        std::string path;
        AIProvider provider;
        const char* body;
    };
    // Some cases lie close to good ones. Claude needs its `content` array, though an array without
    // text passes; for OpenAI a token count given as a string spoils a reply whose text is fine;
    // for Gemini a candidate without text is an error, not an empty answer.
    const QList<Case> cases = {
        {"/v1/messages", AIProvider::claude, "not json"},
        {"/v1/messages", AIProvider::claude, R"({"usage":{}})"},
        {"/v1/chat/completions", AIProvider::openai, R"({"choices":[]})"},
        {"/v1/chat/completions", AIProvider::openai, R"({"choices":[{"message":{}}]})"},
        {"/v1/chat/completions", AIProvider::openai,
         R"({"choices":[{"message":{"content":"x"}}],"usage":{"prompt_tokens":"3"}})"},
        {"/v1beta/models/g:generateContent", AIProvider::gemini, R"({})"},
        {"/v1beta/models/g:generateContent", AIProvider::gemini, R"({"candidates":[{"content":{"parts":[{}]}}]})"},
    };
    for (const Case& c : cases) {
        // A new reply for the same path replaces the one before, so each case gets its own body.
        server.reply(c.path, 200, c.body);
        // Gemini has the model in its path, so the name must be "g" to match the paths in the
        // table.
        const auto r =
            send({ChatMessage::user("U")}, c.provider == AIProvider::gemini ? "g" : "m", std::nullopt, c.provider);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().localizedDescription(), QStringLiteral("Could not read the response from the server."))
            << c.body;
    }
}

// The tokens were used even if no text came back, so cost and usage row are recorded before the
// empty answer is turned into an error.
TEST_F(LanguageModelClientTest, GeminiEmptyAnswerBooksItsUsageFirst)
{
    UsageTracker::shared().setModelContext(context.get());
    // A million input tokens keep the cost well above zero.
    server.reply("/v1beta/models/g:generateContent", 200,
                 R"({"candidates":[],"usageMetadata":{"promptTokenCount":1000000,"candidatesTokenCount":0}})");
    const auto r = send({ChatMessage::user("U")}, "g", std::nullopt, AIProvider::gemini);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().apiError()->kind(), APIError::Kind::decodingFailed);
    ASSERT_TRUE(client.lastCostUSD().has_value());
    EXPECT_GT(*client.lastCostUSD(), 0.0);
    // The call failed, yet its row is there: one per answered call, not one per success.
    ASSERT_EQ(usageRows().size(), 1u);
    EXPECT_EQ(usageRows()[0]->providerRaw, QStringLiteral("gemini"));
}

// Error replies become messages with their status, and neither cost nor usage is recorded for
// them.
TEST_F(LanguageModelClientTest, RefusalsBecomeServiceErrors)
{
    UsageTracker::shared().setModelContext(context.get());
    // The text shown comes from `error.message` inside the body.
    server.reply("/v1/messages", 429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})");
    auto r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().localizedDescription(), QStringLiteral("Service error (429): Slow down"));

    // A body that isn't JSON has no message to take, so a general sentence is given and the HTML
    // is not shown to the user.
    server.reply("/v1/chat/completions", 500, "<html><body>Internal error</body></html>", "text/html");
    r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::openai);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().localizedDescription(), QStringLiteral("Service error (500). Try again later."));
    EXPECT_FALSE(client.lastCostUSD().has_value());
    EXPECT_TRUE(usageRows().empty());
    EXPECT_EQ(server.requestCount(), 2u) << "refusals are not retried";
}

// A connection lost in the middle of the reply is repeated once, and the caller notices nothing
// but the good answer.
TEST_F(LanguageModelClientTest, DroppedConnectionIsTriedOnceMore)
{
    // Atomic because the handler runs on the server's threads while the test reads the count at
    // the end.
    std::atomic<int> calls{0};
    server.on("/v1/messages", [&calls](const httplib::Request&, httplib::Response& res) {
        if (calls++ == 0) {
            // Promise a long body, write part of it, then drop the connection.
            res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                // Writes 11 of the promised 1000 bytes; returning false then makes the server
                // break off, and the client sees an incomplete reply.
                sink.write("{\"content\":", 11);
                return false;
            });
            return;
        }
        res.set_content(anthropicOK, "application/json");
    });
    UsageTracker::shared().setModelContext(context.get());
    QList<bool> states;
    // Records each change of the busy flag, so the test can see that the second attempt belongs to
    // the same call.
    QObject::connect(&client, &LanguageModelClient::isProcessingChanged, [&states](bool b) { states << b; });
    const auto r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude);
    ASSERT_TRUE(r) << r.error().localizedDescription().toStdString();
    EXPECT_EQ(*r, QStringLiteral("Bonjour"));
    EXPECT_EQ(calls.load(), 2);
    // One true and one false: the flag stays up between the two attempts, so a display bound to it
    // does not flicker.
    EXPECT_EQ(states, (QList<bool>{true, false}));
    const auto rows = usageRows();
    ASSERT_EQ(rows.size(), 1u) << "one answer, one usage row";
    EXPECT_EQ(rows[0]->providerRaw, QStringLiteral("claude"));
    EXPECT_EQ(rows[0]->kindRaw, QStringLiteral("ai"));
    EXPECT_EQ(rows[0]->model, QStringLiteral("m"));
    EXPECT_EQ(rows[0]->inputTokens, 10);
    EXPECT_EQ(rows[0]->outputTokens, 20);
    // The row carries the cost worked out from its own model and tokens, and the client reports
    // that same figure.
    EXPECT_DOUBLE_EQ(rows[0]->costUSD, APIPricing::llmCost(QStringLiteral("m"), 10, 20));
    EXPECT_EQ(client.lastCostUSD(), rows[0]->costUSD);
}

// Unlike a dropped connection, a time-out is final: a repeat would make the user wait the whole
// time again.
TEST_F(LanguageModelClientTest, TimeOutIsNotRepeated)
{
    UsageTracker::shared().setModelContext(context.get());
    // The limit of 700 ms is less than half of the 1500 ms the handler sleeps, so the client gives
    // up first even on a slow machine.
    APINetworkClient::shared().session().setResourceTimeout(700ms);
    server.on("/v1/messages", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(1500ms);
        res.set_content(anthropicOK, "application/json");
    });
    const auto r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().isNetworkCode(NetworkError::Code::timedOut));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(client.isProcessing());
    // The late answer is not read, so nothing is booked for it.
    EXPECT_TRUE(usageRows().empty());
}

// Consent is settled before the key is looked up, and each way of having no usable key gives the
// same advice with the vendor's name.
TEST_F(LanguageModelClientTest, MissingKeyIsToldAfterConsentAndSendsNothing)
{
    forgetConsents();
    server.reply("/openai/v1/chat/completions", 200, openAIOK);
    KeychainManager::shared().deleteKey(KeychainKey::groqAPIKey);
    auto r = send({ChatMessage::user("U")}, "openai/gpt-oss-20b", std::nullopt, AIProvider::groq);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().apiError());
    EXPECT_EQ(r.error().apiError()->kind(), APIError::Kind::missingAPIKey);
    EXPECT_EQ(r.error().localizedDescription(), QStringLiteral("Add your Groq API key in Settings › API keys."));
    ASSERT_EQ(prompter.questions().size(), 1) << "consent for groq is asked before the key is looked at";

    // Empty text, bytes that are not UTF-8, and a keychain that cannot answer all count as missing.
    const QList<std::pair<AIProvider, QString>> names = {
        {AIProvider::claude, "Anthropic"}, {AIProvider::gemini, "Google Gemini"}, {AIProvider::openai, "OpenAI"}};
    // Saving an empty key succeeds, so the check must happen when the key is read for a call.
    ASSERT_TRUE(KeychainManager::shared().save(QString(), KeychainKey::anthropicAPIKey));
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so they can't be decoded to a key.
    ASSERT_TRUE(KeychainManager::shared().saveData(QByteArray("\xff\xfe"), KeychainKey::geminiAPIKey));
    // OpenAI comes last on purpose of order: once the keychain is set to fail it stays so, and the
    // other vendors would then fail for that reason instead of their own.
    for (const auto& [provider, name] : names) {
        if (provider == AIProvider::openai) {
            // The keyring locks before the keys were ever read: they are only known from it.
            KeychainManager::shared().forgetCachedItems();
            keychain->setFailure(secret_status::locked);
        }
        r = send({ChatMessage::user("U")}, "m", std::nullopt, provider);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().localizedDescription(),
                  QStringLiteral("Add your %1 API key in Settings › API keys.").arg(name));
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(client.isProcessing());
}

// A refusal ends the call before the key or the network is used, and it can be told from other
// errors by `isRefusal`.
TEST_F(LanguageModelClientTest, RefusedConsentSendsNothing)
{
    forgetConsents();
    server.reply("/v1/messages", 200, anthropicOK);
    prompter.setAnswer(1);
    const auto r = send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude);
    ASSERT_FALSE(r);
    EXPECT_TRUE(ThirdPartyConsentError::isRefusal(r.error()));
    EXPECT_EQ(server.requestCount(), 0u);

    prompter.setAnswer(0);
    ASSERT_TRUE(send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude));
    ASSERT_TRUE(send({ChatMessage::user("U")}, "m", std::nullopt, AIProvider::claude));
    // Three calls, two questions: the refusal was not remembered and led to a second question,
    // while the yes given there covered the third call.
    EXPECT_EQ(prompter.questions().size(), 2) << "a yes is kept";
    EXPECT_EQ(server.requestCount(), 2u);
}

// Consents are forgotten and the prompter is watched, so a question asked for the local model
// would be noticed.
TEST_F(LanguageModelClientTest, OnDeviceProviderNeedsNoConsentKeyOrNetwork)
{
    forgetConsents();
    UsageTracker::shared().setModelContext(context.get());
    FakeOnDeviceLanguageModel model;
    OnDeviceLanguageModel::setCurrent(&model);
    model.enqueueText(QStringLiteral("local"));
    auto r = send({ChatMessage::user("U")}, "apple-on-device", QStringLiteral("S"), AIProvider::appleIntelligence);
    // Removed before the assertions, since the fake is a local object. The second call below also
    // relies on its absence.
    OnDeviceLanguageModel::setCurrent(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, QStringLiteral("local"));
    // The system text reaches the model as its instructions.
    EXPECT_EQ(model.calls().first().instructions, QStringLiteral("S"));

    r = send({ChatMessage::user("U")}, "apple-on-device", std::nullopt, AIProvider::appleIntelligence);
    ASSERT_FALSE(r) << "Linux has no on-device model";
    EXPECT_EQ(r.error().localizedDescription(),
              QStringLiteral("Service error (0): This device does not support Apple Intelligence."));
    EXPECT_TRUE(prompter.questions().isEmpty());
    // No cost at all rather than 0.0, which sets a local answer apart from a cloud answer that
    // reported no tokens.
    EXPECT_FALSE(client.lastCostUSD().has_value());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(usageRows().empty());
}

} // namespace

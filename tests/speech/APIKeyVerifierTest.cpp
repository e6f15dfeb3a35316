/*
 * Checks the catalogue of cloud services and the single request that tells whether a service
 * accepts a key. The requests go to the fixture's local server, which records them and plays the
 * answers each case prepares. A verification has three outcomes: an empty value when the key is
 * accepted, a text when it is refused or the service answers with an error, and a Failure when no
 * answer came at all. The tests take these in turn, along with the keys that must be stopped
 * before anything is sent, and check that the key does not leak into the log or the error text.
 */
#include "speech/APIKeyVerifier.h"

#include "SpeechTestSupport.h"
#include "base/DebugLog.h"
#include "support/Await.h"
#include "support/FreePort.h"

#include <QSet>

#include <httplib.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// A key without a row records a failure and still returns a row, because a function that returns a
// value cannot use ASSERT. The test then goes on with an empty row.
const CloudProviderInfo& rowFor(KeychainKey key)
{
    for (const CloudProviderInfo& info : CloudProviderInfo::all())
        if (info.keychainKey == key)
            return info;
    // Static, so that the reference returned stays valid after the call.
    static CloudProviderInfo none;
    ADD_FAILURE() << "no catalogue row for " << keychain_key::rawValue(key).toStdString();
    return none;
}

class APIKeyVerifierTest : public CloudSpeechFixture {
protected:
    void SetUp() override
    {
        // The base class goes first: the next line reads the address of the server from the
        // fixture.
        CloudSpeechFixture::SetUp();
        APIKeyVerifier::setAnthropicBaseUrl(QUrl(server.baseUrl()));
    }
    // The address is set through a static function and would outlive this test; an empty URL takes
    // the local server's address away again.
    void TearDown() override { APIKeyVerifier::setAnthropicBaseUrl({}); }

    // Waits for the answer, so the tests read as plain calls. The outer Expected tells whether an
    // answer came; the optional inside holds the text to show, or nothing when the key is
    // accepted.
    Expected<std::optional<QString>, Failure> verify(const QString& key, const CloudProviderInfo& row)
    {
        return test::await(APIKeyVerifier::verify(key, row));
    }
};

TEST(CloudProviderCatalogue, ListsTheEightServicesInOrderWithTheirAccountsAndModels)
{
    const QList<CloudProviderInfo>& all = CloudProviderInfo::all();
    QStringList ids;
    for (const CloudProviderInfo& info : all)
        ids << info.id;
    EXPECT_EQ(
        ids,
        (QStringList{"groq", "openai", "anthropic", "gemini", "elevenlabs", "deepgram", "assemblyai", "speechmatics"}));
    // An ASSERT, because the lines below index up to all[7] and a shorter list would be read past
    // its end.
    ASSERT_EQ(all.size(), 8);
    EXPECT_EQ(all[3].displayName, QStringLiteral("Google Gemini"));
    EXPECT_EQ(all[3].icon, QStringLiteral("g.circle.fill"));
    EXPECT_EQ(all[3].keychainKey, KeychainKey::geminiAPIKey);
    EXPECT_EQ(all[2].transcriptionModels, QStringList());
    EXPECT_EQ(all[2].aiModels.first(), QStringLiteral("claude-fable-5"));
    EXPECT_EQ(all[5].transcriptionModels,
              (QStringList{"nova-3", "nova-2", "whisper-large", "enhanced-general", "base-general"}));
    EXPECT_EQ(all[7].transcriptionModels, (QStringList{"enhanced", "standard", "melia-1"}));
    EXPECT_EQ(all[1].aiModels.size(), 11);
    // Sets drop duplicates, so 8 entries left from 8 rows prove that no two services share a
    // keychain account and that no two rows are equal.
    QSet<KeychainKey> accounts;
    QSet<CloudProviderInfo> rows;
    for (const CloudProviderInfo& info : all) {
        accounts.insert(info.keychainKey);
        rows.insert(info);
        EXPECT_EQ(info.consoleURL.scheme(), QStringLiteral("https")) << info.id.toStdString();
    }
    EXPECT_EQ(accounts.size(), 8);
    EXPECT_FALSE(accounts.contains(KeychainKey::backupPassword));
    EXPECT_EQ(rows.size(), 8);
    EXPECT_EQ(all[0], CloudProviderInfo::all()[0]);
    EXPECT_NE(all[0], all[1]);
}

// Each service gets its own cheap read, with the key in its own header and nowhere else.
TEST_F(APIKeyVerifierTest, EachServiceIsAskedItsOwnReadWithTheKeyOnlyInAHeader)
{
    struct Case {
        KeychainKey key;
        std::string path;
        std::string query;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // The characters +, / and = would change if the key were URL-encoded on its way, and the exact
    // comparison of the headers would then fail.
    const std::string secret = "sk-Test_123+/=";
    const std::vector<Case> cases = {
        {KeychainKey::groqAPIKey, "/openai/v1/models", "", {{"authorization", "Bearer " + secret}}},
        {KeychainKey::openAIAPIKey, "/v1/models", "", {{"authorization", "Bearer " + secret}}},
        {KeychainKey::anthropicAPIKey, "/v1/models", "", {{"x-api-key", secret}, {"anthropic-version", "2023-06-01"}}},
        {KeychainKey::geminiAPIKey, "/v1beta/models", "", {{"x-goog-api-key", secret}}},
        {KeychainKey::elevenLabsAPIKey, "/v1/models", "", {{"xi-api-key", secret}}},
        {KeychainKey::deepgramAPIKey, "/v1/projects", "", {{"authorization", "Token " + secret}}},
        {KeychainKey::assemblyAIAPIKey, "/v2/transcript", "limit=1", {{"authorization", secret}}},
        {KeychainKey::speechmaticsAPIKey, "/v2/jobs/", "limit=1", {{"authorization", "Bearer " + secret}}},
    };
    for (const Case& c : cases) {
        const CloudProviderInfo& row = rowFor(c.key);
        SCOPED_TRACE(row.id.toStdString());
        // Forgets the previous case's request, so that the count of one below is this case's own.
        server.clear();
        server.reply(c.path, 200, R"({"data":[]})");
        const auto result = verify(QString::fromStdString(secret), row);
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
        EXPECT_EQ(*result, std::nullopt);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.query, c.query);
        EXPECT_TRUE(request.body.empty());
        // Counts each header whose value contains the key, so "Bearer " or "Token " in front of it
        // still counts. Together with the exact query and the empty body, a count of 1 leaves no
        // second copy in those places.
        int carriers = 0;
        for (const auto& [name, value] : request.headers)
            if (value.find(secret) != std::string::npos)
                ++carriers;
        EXPECT_EQ(carriers, 1);
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(request.header(name), value) << name;
    }
    // Lines still waiting to be written would be missed by the reading that follows.
    debuglog_testing::flush();
    EXPECT_FALSE(readDebugLog().contains(QString::fromStdString(secret)));
}

// A 204 accepts the key, and so does a 429, whatever its body says: a service that asks to slow
// down has not refused the key. 401 and 403 give the refusal with the service's display name.
// Other statuses give "Error" and the number, followed by the body's error.message when there is
// one: {"error":{"message":"No such route"}} with 404 gives "Error 404: No such route", while
// HTML, a flat error text or an error without message gives the number alone.
TEST_F(APIKeyVerifierTest, AnswersBecomeAcceptanceOrTheServicesText)
{
    struct Case {
        KeychainKey key;
        std::string path;
        int status;
        std::string body;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {KeychainKey::groqAPIKey, "/openai/v1/models", 204, "", std::nullopt},
        {KeychainKey::deepgramAPIKey, "/v1/projects", 429, R"({"error":{"message":"slow down"}})", std::nullopt},
        {KeychainKey::speechmaticsAPIKey, "/v2/jobs/", 429, "", std::nullopt},
        {KeychainKey::deepgramAPIKey, "/v1/projects", 401, "", QStringLiteral("Deepgram rejected this key")},
        {KeychainKey::anthropicAPIKey, "/v1/models", 403, "{}", QStringLiteral("Anthropic rejected this key")},
        {KeychainKey::geminiAPIKey, "/v1beta/models", 401, "", QStringLiteral("Google Gemini rejected this key")},
        {KeychainKey::openAIAPIKey, "/v1/models", 404, R"({"error":{"message":"No such route","type":"x"}})",
         QStringLiteral("Error 404: No such route")},
        {KeychainKey::openAIAPIKey, "/v1/models", 404, "", QStringLiteral("Error 404")},
        {KeychainKey::elevenLabsAPIKey, "/v1/models", 404, "<html>not found</html>", QStringLiteral("Error 404")},
        {KeychainKey::assemblyAIAPIKey, "/v2/transcript", 500, R"({"error":{"code":12}})", QStringLiteral("Error 500")},
        {KeychainKey::assemblyAIAPIKey, "/v2/transcript", 500, R"({"error":"flat text"})", QStringLiteral("Error 500")},
        {KeychainKey::groqAPIKey, "/openai/v1/models", 302, "", QStringLiteral("Error 302")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.status));
        server.clear();
        server.reply(c.path, c.status, c.body);
        const auto result = verify(QStringLiteral("k-123"), rowFor(c.key));
        // An error status is still an answer, so it arrives as a value and not as a Failure.
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
        EXPECT_EQ(*result, c.expected);
        // One request for each status: neither the 429 and 500 answers nor the 302 lead to a
        // second one.
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

TEST_F(APIKeyVerifierTest, TheBackupPasswordAndUnsendableKeysSendNothing)
{
    // A copy, so the shared catalogue stays as it is. Only the account changes and the rest
    // remains Deepgram's, so the refusal can only come from the account.
    CloudProviderInfo backup = rowFor(KeychainKey::deepgramAPIKey);
    backup.keychainKey = KeychainKey::backupPassword;
    auto result = verify(QStringLiteral("my backup password"), backup);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::optional<QString>(QStringLiteral("Not an API provider key")));

    // A line break would end the header and let the rest of the "key" write the request.
    result = verify(QStringLiteral("abc\r\nX-Injected: 1"), rowFor(KeychainKey::openAIAPIKey));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::optional<QString>(QStringLiteral("Invalid key format")));

    // "nohost" parses as a relative URL with no host. The key itself is well formed here, yet an
    // address that cannot be used gives the same text as a malformed key.
    CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(QStringLiteral("nohost")));
    result = verify(QStringLiteral("gsk"), rowFor(KeychainKey::groqAPIKey));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::optional<QString>(QStringLiteral("Invalid key format")));
    // Nothing clears the server in this test, so the count covers all the calls above.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(APIKeyVerifierTest, ARequestWithoutAnswerFailsWithTheTransportErrorAndNoKeyInIt)
{
    // A port in the ephemeral range could be given to some other connection before the request is
    // made.
    const quint16 closedPort = test::freePortOutsideEphemeralRange(); // nothing listens there
    ASSERT_NE(closedPort, 0);
    CloudEndpoints::setBaseUrl(TranscriptionProvider::deepgram,
                               QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    const auto result = verify(QStringLiteral("dg-secret-key"), rowFor(KeychainKey::deepgramAPIKey));
    // With no answer the outer Expected holds the error, unlike the error statuses above, which
    // come as text.
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().networkError(), nullptr);
    EXPECT_EQ(result.error().networkError()->code, NetworkError::Code::cannotConnectToHost);
    EXPECT_FALSE(result.error().localizedDescription().contains(QStringLiteral("dg-secret-key")));
}

} // namespace

// A key that another program changes or removes in the keyring while Tirn runs (here
// secret-tool, on a real gnome-keyring of the test's own) is the one the next request sends,
// for the speech vendors and the language models alike.
#include "ai/LanguageModelClient.h"
#include "core/APINetworkClient.h"
#include "core/HttpSession.h"
#include "core/KeychainManager.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "speech/CloudEndpoints.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "speech/TranscriptionManager.h"
#include "support/Await.h"
#include "support/FakeConsentPrompter.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateSecretService.h"
#include "support/SharedSecretStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <ostream>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// The attribute under which the application looks up its keys. The external tool has to use the
// same value, or it would write items that the application never finds.
const QString kService = QString::fromLatin1(KeychainManager::service);

// One way a request carries its key: the path it goes to, the header that holds the key and
// what stands before the key in it.
struct KeyRoute {
    // Becomes the last piece of the test's name, so it must hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    KeychainKey account;
    std::string path;
    std::string header;
    // Empty when the header holds the bare key.
    std::string prefix;
    std::string answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the route's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const KeyRoute& route, std::ostream* out)
{
    *out << route.name;
}

class KeysReadAnewTest : public ::testing::TestWithParam<KeyRoute> {
protected:
    // First: the process's session bus becomes the private one before anything uses a bus.
    PrivateSecretService secrets;
    FakeHttpServer server;
    FakeConsentPrompter prompter{0};
    // Both clients are pointers so that SetUp can build them after the secret store and the
    // addresses are in place, and TearDown can destroy them before those are taken away.
    std::unique_ptr<TranscriptionManager> speech;
    std::unique_ptr<LanguageModelClient> models;
    QString audio;

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        KeychainManager::setSharedSecretStore(std::make_shared<LibsecretSecretStore>());
        ThirdPartyConsentCenter::shared().setPrompter(&prompter);
        // The two clients learn the address differently: transcription reads it from the shared
        // endpoints, the language model client is told directly. Both reach the same server, and
        // the path tells them apart.
        CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(server.baseUrl()));
        speech = std::make_unique<TranscriptionManager>(CloudCallServices::process());
        models = std::make_unique<LanguageModelClient>(CloudCallServices::process());
        models->setBaseUrl(server.baseUrl());
        audio = TestEnvironment::root() + QStringLiteral("/dictation.wav");
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Filler without a WAV header, enough because the fake server answers without decoding it.
        // The file is flushed and closed when SetUp ends, before a request reads it.
        file.write(QByteArray(4096, '\x11'));
    }

    // Also runs when an ASSERT in SetUp failed, when the clients may still be null; reset allows
    // that. The clients go first, then the prompter pointer is cleared before the fixture's
    // prompter dies. The sessions are shared by the process, so their kept connections are dropped
    // to stop the next test from inheriting links to this server.
    void TearDown() override
    {
        models.reset();
        speech.reset();
        ThirdPartyConsentCenter::shared().setPrompter(nullptr);
        releaseSharedSecretStore();
        APINetworkClient::shared().session().manager()->clearConnectionCache();
        APINetworkClient::shared().transcriptionSession().manager()->clearConnectionCache();
    }

    // What another program does: secret-tool on the same keyring.
    void storeElsewhere(KeychainKey account, const QByteArray& key)
    {
        // Service and account together identify the item, so storing again under the same pair
        // replaces the key instead of adding a second one.
        secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=key"), QStringLiteral("service"), kService,
                            QStringLiteral("account"), keychain_key::rawValue(account)},
                           key);
    }
    void clearElsewhere(KeychainKey account)
    {
        secrets.secretTool({QStringLiteral("clear"), QStringLiteral("service"), kService, QStringLiteral("account"),
                            keychain_key::rawValue(account)});
    }

    // One request of the route's kind; false when it failed.
    bool request(const KeyRoute& route)
    {
        // Any account other than Groq's goes to the Claude model, so a route for a further vendor
        // needs its own branch here.
        if (route.account == KeychainKey::groqAPIKey) {
            const auto text = test::await(
                speech->transcribe(audio, TranscriptionProvider::groq, QStringLiteral("whisper-large-v3-turbo"),
                                   QStringLiteral("fr"), std::nullopt, {}, false, std::nullopt));
            return text.has_value();
        }
        const auto answer =
            test::await(models->send({ChatMessage{QStringLiteral("user"), QStringLiteral("Salut")}},
                                     QStringLiteral("claude-sonnet-4-5"), std::nullopt, 64, AIProvider::claude));
        return answer.has_value();
    }

    // Strips the prefix from the newest request's header: "Bearer key-first" gives "key-first". A
    // header without the prefix comes back whole in parentheses, so the comparison fails and shows
    // what was sent. Without requests the result is empty.
    std::string lastKeySent(const KeyRoute& route)
    {
        const auto requests = server.requests();
        if (requests.empty())
            return {};
        const std::string value = requests.back().header(route.header);
        return value.rfind(route.prefix, 0) == 0 ? value.substr(route.prefix.size()) : "(" + value + ")";
    }
};

} // namespace

// The same client objects serve all four steps, so a key remembered from an earlier request would
// show up as the wrong value in the second step or as a success in the third.
TEST_P(KeysReadAnewTest, TheKeyInTheKeyringNowIsTheOneSent)
{
    const KeyRoute& route = GetParam();
    server.reply(route.path, 200, route.answer);
    storeElsewhere(route.account, "key-first");
    ASSERT_TRUE(request(route));
    EXPECT_EQ(lastKeySent(route), "key-first");

    storeElsewhere(route.account, "key-replaced");
    ASSERT_TRUE(request(route));
    EXPECT_EQ(lastKeySent(route), "key-replaced");

    clearElsewhere(route.account);
    EXPECT_FALSE(request(route)) << "a removed key is missing";
    // Two is the count from the first two steps; the failed request must not add to it.
    EXPECT_EQ(server.requestCount(), 2u) << "nothing was sent without a key";

    // A missing key must not be remembered either: the client recovers once the item exists again.
    storeElsewhere(route.account, "key-back");
    ASSERT_TRUE(request(route));
    EXPECT_EQ(lastKeySent(route), "key-back");
}

INSTANTIATE_TEST_SUITE_P(
    Vendors, KeysReadAnewTest,
    ::testing::Values(KeyRoute{"Transcription", KeychainKey::groqAPIKey, "/openai/v1/audio/transcriptions",
                               "authorization", "Bearer ", R"({"text":"bonjour"})"},
                      KeyRoute{"LanguageModel", KeychainKey::anthropicAPIKey, "/v1/messages", "x-api-key", "",
                               R"({"content":[{"type":"text","text":"Bonjour"}]})"}),
    [](const ::testing::TestParamInfo<KeyRoute>& info) { return std::string(info.param.name); });

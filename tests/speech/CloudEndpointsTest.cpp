// The vendors' addresses that the environment moves at start-up: which variable names which
// vendor, what counts as set, unset or invalid, and what each client then reaches.
#include "speech/CloudEndpoints.h"

#include "ai/LanguageModelClient.h"
#include "base/DebugLog.h"
#include "speech/APIKeyVerifier.h"

#include <gtest/gtest.h>

namespace tirn {

namespace {

class CloudEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override { debuglog_testing::reset(); }
    void TearDown() override
    {
        for (const TranscriptionProvider p : transcription_provider::allCases())
            CloudEndpoints::setBaseUrl(p, {});
        CloudEndpoints::setAnthropicBaseUrl({});
    }
    static QStringList logLines(const QString& fragment)
    {
        debuglog_testing::flush();
        QStringList found;
        for (const QString& line : readDebugLog().split(QLatin1Char('\n')))
            if (line.contains(fragment))
                found << line;
        return found;
    }
    static CloudEndpoints::EnvironmentSetting settingOf(const std::vector<CloudEndpoints::EnvironmentSetting>& all,
                                                        const QString& variable)
    {
        for (const auto& s : all)
            if (s.variable == variable)
                return s;
        ADD_FAILURE() << variable.toStdString() << " not read";
        return {};
    }
};

} // namespace

TEST_F(CloudEndpointsTest, EachCloudVendorHasItsOwnVariable)
{
    const std::vector<CloudEndpoints::EnvironmentSetting> all = CloudEndpoints::readEnvironment(QProcessEnvironment());
    QStringList names;
    for (const auto& s : all) {
        names << s.variable;
        EXPECT_EQ(s.state, CloudEndpoints::EnvironmentSetting::State::unset) << s.variable.toStdString();
    }
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("TIRN_GROQ_BASE_URL"), QStringLiteral("TIRN_OPENAI_BASE_URL"),
                           QStringLiteral("TIRN_GEMINI_BASE_URL"), QStringLiteral("TIRN_ELEVENLABS_BASE_URL"),
                           QStringLiteral("TIRN_DEEPGRAM_BASE_URL"), QStringLiteral("TIRN_ASSEMBLYAI_BASE_URL"),
                           QStringLiteral("TIRN_SPEECHMATICS_BASE_URL"), QStringLiteral("TIRN_ANTHROPIC_BASE_URL")}));
    EXPECT_TRUE(CloudEndpoints::environmentVariable(TranscriptionProvider::parakeet).isEmpty());
}

TEST_F(CloudEndpointsTest, AValueIsSetUnsetOrInvalid)
{
    using State = CloudEndpoints::EnvironmentSetting::State;
    struct Case {
        const char* value; // nullptr: not in the environment
        State state;
        const char* base;
    };
    const Case cases[] = {
        {nullptr, State::unset, ""},
        {"", State::unset, ""},
        {"   ", State::unset, ""},
        {"http://127.0.0.1:8080", State::set, "http://127.0.0.1:8080"},
        {"https://relais.example.org/groq/", State::set, "https://relais.example.org/groq"},
        {"  https://relais.example.org  ", State::set, "https://relais.example.org"},
        {"relais.example.org", State::invalid, ""},
        {"ftp://relais.example.org", State::invalid, ""},
        {"http://", State::invalid, ""},
        {"https://relais.example.org/?cle=1", State::invalid, ""},
        {"https://moi:secret@relais.example.org", State::invalid, ""},
        {"https://relais example.org", State::invalid, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        QProcessEnvironment environment;
        if (c.value)
            environment.insert(QStringLiteral("TIRN_GROQ_BASE_URL"), QString::fromUtf8(c.value));
        const auto groq = settingOf(CloudEndpoints::readEnvironment(environment), QStringLiteral("TIRN_GROQ_BASE_URL"));
        EXPECT_EQ(groq.state, c.state);
        EXPECT_EQ(groq.vendor, TranscriptionProvider::groq);
        EXPECT_EQ(groq.base.toString(), QString::fromUtf8(c.base));
    }
}

TEST_F(CloudEndpointsTest, ApplyingMovesTheSetVendorsLogsOnceAndIgnoresTheInvalidOnes)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TIRN_GROQ_BASE_URL"), QStringLiteral("http://127.0.0.1:9001/"));
    environment.insert(QStringLiteral("TIRN_ANTHROPIC_BASE_URL"), QStringLiteral("http://127.0.0.1:9002"));
    environment.insert(QStringLiteral("TIRN_OPENAI_BASE_URL"), QStringLiteral("pas une adresse"));
    CloudEndpoints::applyEnvironment(environment);

    // Speech and language models of a vendor move together; the others keep their own host.
    EXPECT_EQ(
        CloudEndpoints::url(TranscriptionProvider::groq, QStringLiteral("/openai/v1/audio/transcriptions")).toString(),
        QStringLiteral("http://127.0.0.1:9001/openai/v1/audio/transcriptions"));
    EXPECT_EQ(CloudEndpoints::baseUrl(TranscriptionProvider::openai),
              CloudEndpoints::defaultBaseUrl(TranscriptionProvider::openai));
    EXPECT_EQ(CloudEndpoints::baseUrl(TranscriptionProvider::deepgram),
              CloudEndpoints::defaultBaseUrl(TranscriptionProvider::deepgram));
    const LanguageModelClient client(CloudCallServices::process());
    EXPECT_EQ(client.groqChatEndpoint().toString(), QStringLiteral("http://127.0.0.1:9001/openai/v1/chat/completions"));
    EXPECT_EQ(client.anthropicEndpoint().toString(), QStringLiteral("http://127.0.0.1:9002/v1/messages"));
    EXPECT_EQ(client.openAIEndpoint().toString(), QStringLiteral("https://api.openai.com/v1/chat/completions"));
    EXPECT_EQ(client.geminiEndpointBase(), QStringLiteral("https://generativelanguage.googleapis.com/v1beta/models"));
    EXPECT_EQ(APIKeyVerifier::baseUrl(KeychainKey::anthropicAPIKey).toString(),
              QStringLiteral("http://127.0.0.1:9002"));

    EXPECT_EQ(
        logLines(QStringLiteral("APP adresse du fournisseur : TIRN_GROQ_BASE_URL = http://127.0.0.1:9001")).size(), 1);
    EXPECT_EQ(
        logLines(QStringLiteral("APP adresse du fournisseur : TIRN_ANTHROPIC_BASE_URL = http://127.0.0.1:9002")).size(),
        1);
    EXPECT_EQ(logLines(QStringLiteral("APP adresse du fournisseur ignorée : TIRN_OPENAI_BASE_URL")).size(), 1);
    EXPECT_EQ(logLines(QStringLiteral("APP adresse du fournisseur")).size(), 3) << "the unset ones say nothing";
}

} // namespace tirn

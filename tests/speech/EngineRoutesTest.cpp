#include "SpeechTestSupport.h"
#include "core/SharedDefaults.h"
#include "speech/OnDeviceEngineRoutes.h"
#include "speech/SharedOnDeviceEngines.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "speech/TranscriptionManager.h"
#include "support/Await.h"
#include "support/FakeConsentPrompter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

using E = OnDeviceEngine;
using P = TranscriptionProvider;

// Records every call the routes make and answers with a chosen result.
class RecordingEngines : public OnDeviceEngines {
public:
    QCoro::Task<Expected<QString, Failure>> transcribe(OnDeviceEngineCall call) override
    {
        // Recorded before answering, so calls that end in a failure are counted too.
        calls.push_back(call);
        Expected<QString, Failure> copy = answer; // co_return would move from the member
        co_return copy;
    }
    QCoro::Task<> validateInstalledModel(OnDeviceEngine engine, int chunkMs) override
    {
        // Only notes the request; no model is examined.
        validations.push_back({engine, chunkMs});
        co_return;
    }
    bool isModelDownloadError(const Failure& error) const override
    {
        // Asks the real engines' rule, so these tests follow the production idea of a download
        // error.
        return SharedOnDeviceEngines().isModelDownloadError(error);
    }

    // Succeeds unless a test puts a failure here.
    Expected<QString, Failure> answer = QStringLiteral("texte local");
    std::vector<OnDeviceEngineCall> calls;
    std::vector<std::pair<OnDeviceEngine, int>> validations;
};

// Each term has its own sounds-like form with the same number, so a test can tell whether the two
// stayed together.
std::vector<DictionaryInjector::VocabularyTerm> terms(int count)
{
    std::vector<DictionaryInjector::VocabularyTerm> list;
    for (int i = 0; i < count; ++i)
        list.push_back({QStringLiteral("terme%1").arg(i), {QStringLiteral("sonne%1").arg(i)}});
    return list;
}

class EngineRoutesTest : public CloudSpeechFixture {
protected:
    void SetUp() override
    {
        CloudSpeechFixture::SetUp();
        ThirdPartyConsentCenter::shared().setPrompter(&m_prompter);
        // The manager is handed the address of m_routes, which is declared before it and therefore
        // destroyed after it.
        manager.setOnDeviceTranscription(&m_routes);
    }
    // The shared centre would otherwise keep pointing to m_prompter after the fixture is gone.
    void TearDown() override { ThirdPartyConsentCenter::shared().setPrompter(nullptr); }

    // The defaults give every call a regional language, a prompt and three terms, so an engine
    // that should not receive one of them is seen to get nothing. chunk is the length chosen for
    // this one call, which comes before the stored setting.
    Expected<QString, Failure> run(P provider, const QString& model, std::optional<int> chunk = std::nullopt,
                                   const QString& language = QStringLiteral("fr-CA"), int termCount = 3)
    {
        return test::await(manager.transcribe(m_file, provider, model, language, QStringLiteral("Tirn, Qt"),
                                              terms(termCount), false, chunk));
    }

    FakeConsentPrompter m_prompter{0};
    std::shared_ptr<RecordingEngines> m_engines = std::make_shared<RecordingEngines>();
    // Built from m_engines, so it has to be declared after it.
    OnDeviceEngineRoutes m_routes{m_engines};
    TranscriptionManager manager{CloudCallServices::process()};
    QString m_file = writeAudio(QStringLiteral("dictation.m4a"));
};

// Whatever is left out is expected to be empty: call(E::parakeetTDT, f) says that model, language,
// prompt and chunk must all be absent from the call.
OnDeviceEngineCall call(E engine, const QString& file, const QString& model = {}, const QString& language = {},
                        std::optional<QString> prompt = std::nullopt, std::optional<int> chunk = std::nullopt)
{
    return OnDeviceEngineCall{engine, file, model, language, std::move(prompt), chunk};
}

TEST_F(EngineRoutesTest, EachOnDeviceModelReachesItsEngineWithItsOwnArguments)
{
    // chunkOverride comes with the call and storedChunk from the settings; expected is the
    // complete call the engine must receive.
    struct Case {
        P provider;
        QString model;
        std::optional<int> chunkOverride;
        std::optional<int> storedChunk;
        OnDeviceEngineCall expected;
    };
    const QString f = m_file;
    const QString fr = QStringLiteral("fr-CA");
    const QString prompt = QStringLiteral("Tirn, Qt");
    // For the Nemotron models an accepted override wins, then an accepted stored value, then 1120.
    // So 999 with 560 stored gives 560, while 2240 with nothing stored, or 777 stored, gives 1120.
    // The English model gets no language, and the other engines get no chunk at all. Parakeet
    // names must match exactly: another case, a shortened name or an empty one goes to
    // parakeetTDT. Whisper names are passed on as they are, even unknown ones.
    const std::vector<Case> cases = {
        {P::whisperLocal, QStringLiteral("large-v3-turbo"), 560, std::nullopt,
         call(E::whisper, f, QStringLiteral("large-v3-turbo"), fr, prompt)},
        {P::whisperLocal, QStringLiteral("no-such-variant"), std::nullopt, std::nullopt,
         call(E::whisper, f, QStringLiteral("no-such-variant"), fr, prompt)},
        {P::parakeet, QStringLiteral("nemotron-latin-0.6b"), std::nullopt, std::nullopt,
         call(E::nemotronLatin, f, {}, fr, std::nullopt, 1120)},
        {P::parakeet, QStringLiteral("nemotron-latin-0.6b"), 560, 1120,
         call(E::nemotronLatin, f, {}, fr, std::nullopt, 560)},
        {P::parakeet, QStringLiteral("nemotron-multilingual-0.6b"), 999, 560,
         call(E::nemotronMultilingual, f, {}, fr, std::nullopt, 560)},
        {P::parakeet, QStringLiteral("nemotron-multilingual-0.6b"), 2240, std::nullopt,
         call(E::nemotronMultilingual, f, {}, fr, std::nullopt, 1120)},
        {P::parakeet, QStringLiteral("nemotron-multilingual-0.6b"), std::nullopt, 777,
         call(E::nemotronMultilingual, f, {}, fr, std::nullopt, 1120)},
        {P::parakeet, QStringLiteral("nemotron-en-0.6b"), 1120, 560,
         call(E::nemotronEnglish, f, {}, {}, std::nullopt, 1120)},
        {P::parakeet, QStringLiteral("nemotron-en-0.6b"), std::nullopt, 560,
         call(E::nemotronEnglish, f, {}, {}, std::nullopt, 560)},
        {P::parakeet, QStringLiteral("parakeet-unified-0.6b"), 560, std::nullopt, call(E::parakeetUnified, f)},
        {P::parakeet, QStringLiteral("parakeet-tdt-0.6b-v3"), 560, std::nullopt, call(E::parakeetTDT, f)},
        {P::parakeet, QStringLiteral("Nemotron-EN-0.6b"), std::nullopt, std::nullopt, call(E::parakeetTDT, f)},
        {P::parakeet, QStringLiteral("nemotron-latin"), std::nullopt, std::nullopt, call(E::parakeetTDT, f)},
        {P::parakeet, QString(), std::nullopt, std::nullopt, call(E::parakeetTDT, f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((transcription_provider::rawValue(c.provider) + QLatin1Char(' ') + c.model).toStdString());
        const std::optional<qint64> stored = c.storedChunk ? std::optional<qint64>(*c.storedChunk) : std::nullopt;
        // Set in every round, also to nothing. Otherwise the 560 stored for one case would still
        // apply in the next, which expects the default of 1120.
        SharedDefaults::setInteger(stored, SharedDefaultsKey::nemotronChunkMs);
        m_engines->calls.clear();
        const auto result = run(c.provider, c.model, c.chunkOverride);
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
        EXPECT_EQ(*result, QStringLiteral("texte local"));
        // Exactly one engine call for each dictation, with no second try elsewhere.
        ASSERT_EQ(m_engines->calls.size(), 1u);
        const OnDeviceEngineCall& got = m_engines->calls[0];
        // Compared by name first, so that a wrong engine is readable in the test output.
        EXPECT_EQ(on_device_engine::debugName(got.engine), on_device_engine::debugName(c.expected.engine));
        EXPECT_EQ(got, c.expected) << "chunk " << got.chunkMs.value_or(-1) << " language "
                                   << got.language.toStdString();
    }
    // On-device routes need no consent and send nothing.
    EXPECT_TRUE(m_prompter.questions().isEmpty());
    EXPECT_EQ(server.requestCount(), 0u);
    // Cloud providers and the system recogniser have no on-device engine.
    for (P p : {P::groq, P::apple, P::deepgram, P::speechmatics})
        EXPECT_FALSE(on_device_engine::forModel(p, QStringLiteral("nemotron-en-0.6b")));
}

// The model check follows a failure that may come from a broken model, and nothing else.
TEST_F(EngineRoutesTest, OnlyAFailureThatMayMeanABrokenModelStartsTheModelCheck)
{
    const Failure corrupt = Failure::other(QStringLiteral("SherpaOnnx"), QStringLiteral("Invalid model file"));
    // check holds the engine and chunk length the model check must be given; unset means that no
    // check may start.
    struct Case {
        const char* what;
        P provider;
        QString model;
        Failure error;
        std::optional<std::pair<E, int>> check;
    };
    // The same "Invalid model file" error starts a check for the Parakeet and Nemotron engines but
    // not for Whisper. An invalid response counts as a possible model fault, whereas a
    // cancellation in either form, a network error and a failed download do not.
    const std::vector<Case> cases = {
        {"corrupt Unified model", P::parakeet, QStringLiteral("parakeet-unified-0.6b"), corrupt,
         std::pair{E::parakeetUnified, 560}},
        {"corrupt English Nemotron window", P::parakeet, QStringLiteral("nemotron-en-0.6b"), corrupt,
         std::pair{E::nemotronEnglish, 560}},
        {"corrupt Latin Nemotron", P::parakeet, QStringLiteral("nemotron-latin-0.6b"), corrupt,
         std::pair{E::nemotronLatin, 560}},
        {"unreadable audio in TDT", P::parakeet, QStringLiteral("parakeet-tdt-0.6b-v3"),
         Failure(APIError::invalidResponse()), std::pair{E::parakeetTDT, 560}},
        {"cancelled", P::parakeet, QStringLiteral("parakeet-unified-0.6b"), Failure::cancelled(), std::nullopt},
        {"task cancelled", P::parakeet, QStringLiteral("nemotron-en-0.6b"),
         Failure::other(QStringLiteral("TaskCancellation"), QStringLiteral("cancelled")), std::nullopt},
        {"network", P::parakeet, QStringLiteral("parakeet-tdt-0.6b-v3"),
         Failure(NetworkError{NetworkError::Code::timedOut, {}}), std::nullopt},
        {"model download", P::parakeet, QStringLiteral("parakeet-tdt-0.6b-v3"),
         Failure::other(QStringLiteral("ModelDownload"), QStringLiteral("hub said 404")), std::nullopt},
        {"Whisper", P::whisperLocal, QStringLiteral("base"), corrupt, std::nullopt},
    };
    // The stored 1120 differs from the 560 passed to run below, so an expected 560 proves that the
    // check uses the length chosen for the call and not the setting.
    SharedDefaults::setInteger(qint64(1120), SharedDefaultsKey::nemotronChunkMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One recorder serves all cases, so earlier checks must be forgotten first.
        m_engines->validations.clear();
        m_engines->answer = unexpected(c.error);
        const auto result = run(c.provider, c.model, 560);
        ASSERT_FALSE(result.has_value());
        // A failure to fetch the model says the model is missing, and why it could not be had;
        // any other is the engine's error, unchanged.
        const bool fetching = c.error.meansNoNetwork() || QByteArray(c.what) == "model download";
        // Covers the two cases in which the model could not be fetched; they expect a message of
        // their own in place of the engine's.
        if (fetching) {
            EXPECT_EQ(result.error().localizedDescription(),
                      OnDeviceEngineRoutes::missingModel(c.model, c.error).localizedDescription());
            EXPECT_TRUE(result.error().localizedDescription().contains(QStringLiteral("n'est pas téléchargé")));
            // The cause is looked for without its final full stop, since the message may carry on
            // after it.
            QString cause = c.error.localizedDescription();
            cause.chop(cause.endsWith(QLatin1Char('.')) ? 1 : 0);
            EXPECT_TRUE(result.error().localizedDescription().contains(cause));
        } else {
            EXPECT_EQ(result.error().localizedDescription(), c.error.localizedDescription())
                << "the engine's error, unchanged";
        }
        // The check is a task of its own: it has not run when the call returns.
        EXPECT_TRUE(m_engines->validations.empty());
        // Gives the separate task time to run. In the cases without a check, this wait is what
        // shows that none was started late.
        test::spinFor(50ms);
        if (c.check) {
            ASSERT_EQ(m_engines->validations.size(), 1u);
            EXPECT_EQ(on_device_engine::debugName(m_engines->validations[0].first),
                      on_device_engine::debugName(c.check->first));
            EXPECT_EQ(m_engines->validations[0].second, c.check->second) << "the effective window";
        } else {
            EXPECT_TRUE(m_engines->validations.empty());
        }
    }
}

// Each cloud provider keeps its own share of a long dictionary.
TEST_F(EngineRoutesTest, ALongDictionaryIsCutToEachProvidersLimit)
{
    setKey(KeychainKey::elevenLabsAPIKey, QStringLiteral("xi"));
    setKey(KeychainKey::deepgramAPIKey, QStringLiteral("dg"));
    setKey(KeychainKey::assemblyAIAPIKey, QStringLiteral("aai"));
    setKey(KeychainKey::speechmaticsAPIKey, QStringLiteral("sm"));
    server.reply("/v1/speech-to-text", 200, R"({"text":"a"})");
    server.reply("/v1/listen", 200, R"({"results":{"channels":[{"alternatives":[{"transcript":"b"}]}]}})");
    server.reply("/v2/upload", 200, R"({"upload_url":"https://cdn.example/u/1"})");
    // The job providers' creation is refused by the server: the request that carried the
    // terms is what this test reads.
    server.reply("/v2/transcript", 500, R"({"error":"busy"})");
    server.reply("/v2/jobs/", 500, R"({"detail":"busy"})");

    // Returns a copy of the first request to that path. ASSERT cannot be used in a function that
    // returns a value, so a missing request is reported as a failure and an empty record is
    // returned.
    const auto sent = [this](const std::string& path) {
        for (const auto& r : server.requests())
            if (r.path == path)
                return r;
        ADD_FAILURE() << "no request to " << path;
        return FakeHttpServer::Recorded{};
    };
    // Counts the values that begin with "terme", so other values under the same name would not be
    // counted.
    const auto termsIn = [](const std::vector<std::string>& values) {
        int n = 0;
        for (const std::string& v : values)
            n += v.rfind("terme", 0) == 0 ? 1 : 0;
        return n;
    };

    // ElevenLabs takes one form part per term: of 150 the first 100 are sent, ending with terme99.
    ASSERT_TRUE(run(P::elevenlabs, QStringLiteral("scribe_v2"), std::nullopt, QStringLiteral("fr"), 150).has_value());
    std::vector<std::string> values;
    for (const auto& part : sent("/v1/speech-to-text").parts)
        if (part.name == "keyterms")
            values.push_back(part.content);
    EXPECT_EQ(termsIn(values), 100);
    EXPECT_EQ(values.back(), "terme99");

    ASSERT_TRUE(run(P::deepgram, QStringLiteral("nova-3"), std::nullopt, QStringLiteral("fr"), 150).has_value());
    // The list is shared with the check above, whose hundred terms would spoil the count.
    values.clear();
    // Deepgram gets its terms in the query string, not in the body, and the cut comes at 80.
    for (const auto& [name, value] : sent("/v1/listen").queryItems())
        if (name == "keyterm")
            values.push_back(value);
    EXPECT_EQ(termsIn(values), 80);
    EXPECT_EQ(values.back(), "terme79");

    // The upload succeeds and the refused creation makes the run fail, which is expected: the body
    // of that refused request already holds the terms. All 150 are sent here.
    EXPECT_FALSE(
        run(P::assemblyai, QStringLiteral("universal-2"), std::nullopt, QStringLiteral("fr"), 150).has_value());
    const QJsonObject job = QJsonDocument::fromJson(QByteArray::fromStdString(sent("/v2/transcript").body)).object();
    const QJsonArray boost = job.value(QStringLiteral("word_boost")).toArray();
    EXPECT_EQ(boost.size(), 150);
    EXPECT_EQ(boost.last().toString(), QStringLiteral("terme149"));

    // Uses 250 terms, because 150 would stay below the limit of 200 and show no cut.
    EXPECT_FALSE(run(P::speechmatics, QStringLiteral("enhanced"), std::nullopt, QStringLiteral("fr"), 250).has_value());
    const auto created = sent("/v2/jobs/");
    // The first part is read next, so the test has to stop here if there is none.
    ASSERT_FALSE(created.parts.empty());
    // The job's settings travel as JSON in the first part of the form.
    const QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(created.parts[0].content)).object();
    const QJsonArray vocabulary = config.value(QStringLiteral("transcription_config"))
                                      .toObject()
                                      .value(QStringLiteral("additional_vocab"))
                                      .toArray();
    ASSERT_EQ(vocabulary.size(), 200);
    // The last term kept is number 199, and the check after it shows that it still has its own
    // sounds-like form.
    EXPECT_EQ(vocabulary.last().toObject().value(QStringLiteral("content")).toString(), QStringLiteral("terme199"));
    EXPECT_EQ(vocabulary.last().toObject().value(QStringLiteral("sounds_like")).toArray().first().toString(),
              QStringLiteral("sonne199"));
}

} // namespace

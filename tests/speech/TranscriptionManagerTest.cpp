/*
 * Runs whole transcriptions through the manager against a local HTTP server and checks what was
 * sent, what was billed and what was left on disk. The fixture hooks a fake consent prompter and a
 * usage store into process-wide singletons, and TearDown unhooks them while their owners still
 * exist. A call trims silence if asked, then asks for consent, then checks for a connection and
 * uploads. Several tests end it at one of these steps and look at the traces: the server's
 * requests, the saved usage rows, lastCostUSD and the temporary folder.
 */
#include "speech/TranscriptionManager.h"

#include "SpeechTestSupport.h"
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "core/APIPricing.h"
#include "core/UsageTracker.h"
#include "model/APIUsageRecord.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/CloudTranscriber.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "speech/local/SilenceTrimError.h"
#include "support/Await.h"
#include "support/FakeConsentPrompter.h"
#include "support/HeldWorkers.h"
#include "support/SpeechFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <httplib.h>

using namespace tirn;
using namespace tirn::test;

namespace {

const std::string groqPath = "/openai/v1/audio/transcriptions";

// Members are destroyed in reverse order, so the manager goes before the container and the
// prompter it reaches through the singletons. Tests with Groq can rely on the canned answer set
// here; those for other vendors register their own paths.
class TranscriptionManagerTest : public CloudSpeechFixture {
protected:
    void SetUp() override
    {
        CloudSpeechFixture::SetUp();
        ThirdPartyConsentCenter::shared().setPrompter(&m_prompter);
        // A store on disk holding the usage record type alone. It is opened before the tracker
        // gets its context, which is passed as a bare address and stays valid while m_container
        // lives.
        auto container = ModelContainer::open(
            {StoreConfiguration{QStringLiteral("usage"),
                                QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("usage.store")),
                                {&APIUsageRecord::recordType()},
                                {}}});
        ASSERT_TRUE(container.has_value());
        m_container = *container;
        UsageTracker::shared().setModelContext(&m_container->mainContext());
        server.reply(groqPath, 200, R"({"text":"bonjour"})");
    }
    void TearDown() override
    {
        // Both singletons outlive the fixture, so their pointers are cleared while the container
        // and the prompter still exist.
        UsageTracker::shared().setModelContext(nullptr);
        ThirdPartyConsentCenter::shared().setPrompter(nullptr);
    }

    // The rows on disk, as another context reads them back: each is saved with its call.
    std::vector<std::shared_ptr<APIUsageRecord>> usageRecords()
    {
        // A new context reads from the store rather than from objects the tracker's own context
        // still holds. If the fetch fails, the test is marked failed here and the caller gets an
        // empty list.
        auto context = m_container->makeContext();
        auto records = context->fetch<APIUsageRecord>();
        EXPECT_TRUE(records.has_value());
        return records ? *records : std::vector<std::shared_ptr<APIUsageRecord>>{};
    }

    // Real speech followed by silence, as a WAV of `seconds`.
    QString speechWav(const QString& name, double seconds)
    {
        const std::vector<int16_t> speech = speechSamples();
        // For 8.0 s the file holds 128 000 samples at 16 kHz, whatever the speech takes of them.
        // The length asked for must be at least that of the speech, or the silence would come out
        // negative.
        const double left = seconds - double(speech.size()) / 16000.0;
        const QString path = TestEnvironment::root() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(path, concat({speech, silence(left)})));
        return path;
    }

    Expected<QString, Failure> transcribe(TranscriptionProvider provider, const QString& file,
                                          const QString& model = QStringLiteral("whisper-large-v3-turbo"),
                                          bool trim = false)
    {
        // Calls made through this helper run one at a time: the flag must be down before, and down
        // again once the awaited call returns, whether it succeeded or failed.
        const bool before = manager.isTranscribing();
        EXPECT_FALSE(before);
        auto result = test::await(manager.transcribe(file, provider, model, QStringLiteral("fr-CA"),
                                                     QStringLiteral("Tirn"), {}, trim, std::nullopt));
        EXPECT_FALSE(manager.isTranscribing()) << "cleared on every way out";
        return result;
    }

    QStringList leftovers() const
    {
        return filesWithPrefix(AppPaths::tempDir(), QStringLiteral("tirn-upload-"))
            + filesWithPrefix(AppPaths::tempDir(), QStringLiteral("vad-"));
    }

    // Answer 0 lets a call through; RefusedConsentSendsNothing switches to 1.
    FakeConsentPrompter m_prompter{0};
    std::shared_ptr<ModelContainer> m_container;
    TranscriptionManager manager{CloudCallServices::process()};
};

TEST_F(TranscriptionManagerTest, ALargeRecordingIsSentCompressedAndBilledByItsOwnLength)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk"));
    const QString wav = speechWav(QStringLiteral("long.wav"), 8.0); // 256 000 bytes of samples: above 200 KiB
    QList<bool> flags;
    QObject::connect(&manager, &TranscriptionManager::isTranscribingChanged, [&flags](bool on) { flags.append(on); });

    const auto result = transcribe(TranscriptionProvider::groq, wav);
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription().toStdString();
    EXPECT_EQ(*result, QStringLiteral("bonjour"));
    EXPECT_EQ(flags, (QList<bool>{true, false}));
    EXPECT_EQ(m_prompter.questions().size(), 1);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto parts = server.requests().front().parts;
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().fileName, "audio.m4a") << "the compressed copy was sent";
    EXPECT_LT(parts.front().content.size(), size_t(QFileInfo(wav).size()) / 2);

    const auto records = usageRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->providerRaw, QStringLiteral("groq"));
    EXPECT_EQ(records[0]->model, QStringLiteral("whisper-large-v3-turbo"));
    // Exactly 8.0 is expected: 128 000 samples over 16 000. An AAC copy need not last exactly as
    // long, so measuring it instead could shift the bill.
    EXPECT_DOUBLE_EQ(records[0]->audioSeconds, 8.0) << "the length of the file before compression";
    ASSERT_TRUE(manager.lastCostUSD().has_value());
    EXPECT_DOUBLE_EQ(*manager.lastCostUSD(),
                     APIPricing::transcriptionCost(QStringLiteral("whisper-large-v3-turbo"), 8.0, 0));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(wav)) << "the recording passed in is never deleted";
}

TEST_F(TranscriptionManagerTest, AFreeModelIsRecordedWithoutALastCost)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk"));
    // 5 s give 160 000 bytes of samples, under the 204 800 of the threshold, so this WAV goes as
    // it is.
    const auto result = transcribe(TranscriptionProvider::groq, speechWav(QStringLiteral("short.wav"), 5.0),
                                   QStringLiteral("base-general"));
    ASSERT_TRUE(result.has_value());
    // The call still leaves a row; what is missing is the cost to show, which stays empty rather
    // than zero.
    EXPECT_FALSE(manager.lastCostUSD().has_value());
    const auto records = usageRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->model, QStringLiteral("base-general"));
    EXPECT_DOUBLE_EQ(records[0]->audioSeconds, 5.0);
}

// The key is read once for a call: the check before consent and the request share it; the next
// call reads anew.
TEST_F(TranscriptionManagerTest, ACallAsksTheKeyringForItsKeyOnce)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk-once"));
    const QString file = writeAudio(QStringLiteral("once.m4a"));
    for (int call = 1; call <= 2; ++call) {
        // The count is taken anew in each round, so reads made by the setup or by the first call
        // do not blur the second.
        const int before = m_secrets->readCount();
        ASSERT_TRUE(transcribe(TranscriptionProvider::groq, file).has_value());
        EXPECT_EQ(m_secrets->readCount() - before, 1) << "call " << call;
    }
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back().header("authorization"), "Bearer gsk-once");
}

// What the upload reads of the recording (its bytes, its length for the bill) never waits behind
// the program's long work: a call goes through while every thread of its pools is taken.
TEST_F(TranscriptionManagerTest, ACallIsSentAndBilledWhileTheProgramsPoolsAreBusy)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk"));
    const QString wav = speechWav(QStringLiteral("busy.wav"), 5.0);
    // From here until release() the pools' threads are taken, so anything the upload queued there
    // would not run.
    test::HeldWorkers held;
    std::optional<Expected<QString, Failure>> result;
    // The lambda captures nothing because a coroutine does not keep its closure alive; its
    // arguments are stored in the frame instead. The manager and out are references, so both must
    // outlive calling.
    const auto call = [](TranscriptionManager& manager, QString file,
                         std::optional<Expected<QString, Failure>>& out) -> QCoro::Task<> {
        out = co_await manager.transcribe(file, TranscriptionProvider::groq, QStringLiteral("whisper-large-v3-turbo"),
                                          QStringLiteral("fr-CA"), std::nullopt, {}, false, std::nullopt);
    };
    // A QCoro task starts running at once, up to its first suspension; the loop below then drives
    // it.
    QCoro::Task<> calling = call(manager, wav, result);
    // An expectation and not an assertion: after a failure the test still goes on to release() and
    // await, so the coroutine is not left behind with references to local variables.
    EXPECT_TRUE(test::spinUntil([&] { return result.has_value(); }, std::chrono::seconds(10)))
        << "the call waited for the program's pools";
    held.release();
    test::await(std::move(calling));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(**result, QStringLiteral("bonjour"));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto records = usageRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0]->audioSeconds, 5.0);
}

// A recording whose recorder offered its bytes and its length as it ended goes as offered and is
// billed by that length: nothing probes the file beside the upload.
TEST_F(TranscriptionManagerTest, ARecordingOfferedWithItsLengthIsSentAsOfferedAndBilledByThatLength)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk"));
    const QString wav = speechWav(QStringLiteral("offered.wav"), 5.0);
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The offered 4.25 s differ from the file's real 5.0 s, so the billed length tells which
    // source was used.
    cloud_transcription::offerUploadFile(wav, bytes, 4.25);
    ASSERT_TRUE(transcribe(TranscriptionProvider::groq, wav).has_value());
    ASSERT_EQ(server.requestCount(), 1u);
    const auto parts = server.requests().front().parts;
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().content.size(), size_t(bytes.size()));
    const auto records = usageRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0]->audioSeconds, 4.25) << "the length offered, not the file's probed";

    // Taken once: the next call of that file reads it for itself.
    ASSERT_TRUE(transcribe(TranscriptionProvider::groq, wav).has_value());
    const auto again = usageRecords();
    ASSERT_EQ(again.size(), 2u);
    const double total = again[0]->audioSeconds + again[1]->audioSeconds;
    // The sum, 9.25, is compared because the order in which the rows come back is not relied on.
    EXPECT_DOUBLE_EQ(total, 4.25 + 5.0);
}

TEST_F(TranscriptionManagerTest, OfflineSendsNothingAndTheQueueKeepsIt)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk"));
    manager.setOfflineCheck([] { return true; });
    const auto result = transcribe(TranscriptionProvider::groq, speechWav(QStringLiteral("long.wav"), 8.0));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isNetworkCode(NetworkError::Code::notConnectedToInternet));
    EXPECT_TRUE(TranscriptionManager::shouldQueueForRetry(result.error()));
    EXPECT_EQ(m_prompter.questions().size(), 1) << "consent comes first";
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(usageRecords().empty());
    EXPECT_FALSE(manager.lastCostUSD().has_value());
    debuglog_testing::flush();
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral(
        "APP transcribe: hors-ligne CONFIRMÉ (moniteur : moniteur non démarré) → file hors-ligne (groq)")));
}

TEST_F(TranscriptionManagerTest, MissingKeyAfterCompressionLeavesNoFileAndNoRecord)
{
    // No key has been stored. At 8 s the recording is above the threshold, so a copy made before
    // the failure would be seen among the leftovers.
    const auto result = transcribe(TranscriptionProvider::groq, speechWav(QStringLiteral("long.wav"), 8.0));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Add your Groq API key in Settings › API keys."));
    // A missing key is queued for retry just like a lost connection, since a later try can succeed
    // once the key is there.
    EXPECT_TRUE(TranscriptionManager::shouldQueueForRetry(result.error()));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(usageRecords().empty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(TranscriptionManagerTest, KeyBytesThatAreNotUtf8AreAMissingKeyForEveryVendor)
{
    struct Vendor {
        TranscriptionProvider provider;
        KeychainKey key;
        const char* name;
    };
    const Vendor vendors[] = {
        {TranscriptionProvider::groq, KeychainKey::groqAPIKey, "Groq"},
        {TranscriptionProvider::openai, KeychainKey::openAIAPIKey, "OpenAI"},
        {TranscriptionProvider::gemini, KeychainKey::geminiAPIKey, "Google Gemini"},
        {TranscriptionProvider::elevenlabs, KeychainKey::elevenLabsAPIKey, "ElevenLabs"},
        {TranscriptionProvider::deepgram, KeychainKey::deepgramAPIKey, "Deepgram"},
        {TranscriptionProvider::assemblyai, KeychainKey::assemblyAIAPIKey, "AssemblyAI"},
        {TranscriptionProvider::speechmatics, KeychainKey::speechmaticsAPIKey, "Speechmatics"},
    };
    const QString wav = speechWav(QStringLiteral("k.wav"), 3.0);
    for (const Vendor& v : vendors) {
        // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte sequence that has no
        // second byte. saveData takes raw bytes, which a QString could not carry unchanged.
        ASSERT_TRUE(KeychainManager::shared().saveData(QByteArray("key-\xff\xfe-\xc3"), v.key));
        const auto result = transcribe(v.provider, wav, QStringLiteral("m"));
        ASSERT_FALSE(result.has_value()) << v.name;
        ASSERT_NE(result.error().apiError(), nullptr) << v.name;
        EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::missingAPIKey) << v.name;
        EXPECT_EQ(result.error().localizedDescription(),
                  QStringLiteral("Add your %1 API key in Settings › API keys.").arg(QLatin1String(v.name)));
    }
    EXPECT_EQ(server.requestCount(), 0u) << "no key is ever sent with its bytes replaced";
}

TEST_F(TranscriptionManagerTest, RefusedConsentSendsNothing)
{
    // With a key in place, a missing key cannot be what stops the call.
    setKey(KeychainKey::elevenLabsAPIKey, QStringLiteral("xi"));
    m_prompter.setAnswer(1);
    const auto result = transcribe(TranscriptionProvider::elevenlabs, speechWav(QStringLiteral("a.wav"), 5.0));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(ThirdPartyConsentError::isRefusal(result.error()));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TranscriptionManagerTest, TrimmingRoutesTheTrimmedFileAndRemovesIt)
{
    setKey(KeychainKey::groqAPIKey, QStringLiteral("gsk"));
    const QString wav = speechWav(QStringLiteral("padded.wav"), 3.0);
    const QString trimmed = AppPaths::tempDir() + QStringLiteral("/vad-TEST.wav");
    // Written in advance under the path the fake trimmer reports; the speech alone plays the part
    // of the trimmed recording.
    ASSERT_TRUE(writeWav(trimmed, speechSamples()));
    QFile trimmedFile(trimmed);
    ASSERT_TRUE(trimmedFile.open(QIODevice::ReadOnly));
    // The bytes are kept now because the manager deletes the file during the call.
    const std::string trimmedBytes = trimmedFile.readAll().toStdString();
    QString seen;
    manager.setSilenceTrim([&seen, trimmed](QString file) -> QCoro::Task<TranscriptionManager::TrimOutcome> {
        seen = file;
        co_return TranscriptionManager::TrimOutcome{TranscriptionManager::TrimOutcome::Kind::trimmed, trimmed};
    });
    const auto result = transcribe(TranscriptionProvider::groq, wav, QStringLiteral("whisper-large-v3-turbo"), true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(seen, wav);
    // The file is no longer than the 3 s original, at most 96 000 bytes of samples, so it is sent
    // uncompressed and can be compared byte for byte.
    EXPECT_EQ(server.requests().front().parts.front().content, trimmedBytes) << "the trimmed recording is sent";
    EXPECT_FALSE(QFileInfo::exists(trimmed));
    EXPECT_DOUBLE_EQ(usageRecords().at(0)->audioSeconds, double(speechSamples().size()) / 16000.0)
        << "billed by the trimmed recording";
}

TEST_F(TranscriptionManagerTest, NoSpeechFailsBeforeConsentForEveryProvider)
{
    manager.setSilenceTrim([](QString) -> QCoro::Task<TranscriptionManager::TrimOutcome> {
        co_return TranscriptionManager::TrimOutcome{TranscriptionManager::TrimOutcome::Kind::empty, {}};
    });
    // No key is stored either, so getting the trim error also shows that trimming comes before the
    // check for a key.
    for (TranscriptionProvider p :
         {TranscriptionProvider::groq, TranscriptionProvider::gemini, TranscriptionProvider::apple}) {
        const auto result = transcribe(p, speechWav(QStringLiteral("s.wav"), 5.0), QStringLiteral("m"), true);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(SilenceTrimError::isTrimError(result.error()));
        EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Aucune parole détectée — rien à transcrire."));
        // Not queued, unlike a missing key or a lost connection: another try with the same
        // recording would find no speech again.
        EXPECT_FALSE(TranscriptionManager::shouldQueueForRetry(result.error()));
    }
    EXPECT_TRUE(m_prompter.questions().isEmpty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TranscriptionManagerTest, DeepgramIsBilledUnderTheModelAndSurchargeOfTheRequestThatSucceeded)
{
    setKey(KeychainKey::deepgramAPIKey, QStringLiteral("dg"));
    const QString wav = speechWav(QStringLiteral("short.wav"), 8.0);
    const std::vector<DictionaryInjector::VocabularyTerm> terms = {
        {QStringLiteral("Tirn"), {}}, {QStringLiteral("C++ & #1"), {}}, {QStringLiteral("Qt"), {}}};
    const auto run = [&] {
        // nova-3 with the language auto is billed as nova-3-multilingual, so the model in the row
        // is not the one asked for.
        return test::await(manager.transcribe(wav, TranscriptionProvider::deepgram, QStringLiteral("nova-3"),
                                              QStringLiteral("auto"), std::nullopt, terms, false, std::nullopt));
    };
    const double addOn = APIPricing::deepgramKeytermsAddOnPerMinute;

    server.reply("/v1/listen", 200, R"({"results":{"channels":[{"alternatives":[{"transcript":"salut"}]}]}})");
    const auto withTerms = run();
    ASSERT_TRUE(withTerms.has_value()) << withTerms.error().localizedDescription().toStdString();
    auto records = usageRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->providerRaw, QStringLiteral("deepgram"));
    EXPECT_EQ(records[0]->model, QStringLiteral("nova-3-multilingual"));
    EXPECT_DOUBLE_EQ(records[0]->costUSD,
                     APIPricing::transcriptionCost(QStringLiteral("nova-3-multilingual"), 8.0, addOn));
    ASSERT_TRUE(manager.lastCostUSD().has_value());
    EXPECT_DOUBLE_EQ(*manager.lastCostUSD(), records[0]->costUSD);

    // Refused with the terms, accepted without: no surcharge.
    int calls = 0;
    // Takes over the path from the canned reply above. The counter rises before the body is
    // picked, so request 1 gets 400 with an error and request 2 gets 200 with the transcript.
    server.on("/v1/listen", [&calls](const httplib::Request&, httplib::Response& res) {
        res.status = ++calls == 1 ? 400 : 200;
        res.set_content(calls == 1 ? R"({"err_msg":"keyterm"})"
                                   : R"({"results":{"channels":[{"alternatives":[{"transcript":"salut"}]}]}})",
                        "application/json");
    });
    const auto withoutTerms = run();
    ASSERT_TRUE(withoutTerms.has_value()) << withoutTerms.error().localizedDescription().toStdString();
    EXPECT_EQ(calls, 2);
    records = usageRecords();
    // Three requests have been made in all but two rows exist: the refused one is not billed.
    ASSERT_EQ(records.size(), 2u);
    // The order of the rows is not assumed. The surcharge makes the first call dearer, so the
    // cheaper row is the later one.
    const auto latest = records[0]->costUSD < records[1]->costUSD ? records[0] : records[1];
    EXPECT_EQ(latest->model, QStringLiteral("nova-3-multilingual"));
    EXPECT_DOUBLE_EQ(latest->costUSD, APIPricing::transcriptionCost(QStringLiteral("nova-3-multilingual"), 8.0, 0));
    EXPECT_DOUBLE_EQ(*manager.lastCostUSD(), latest->costUSD);
}

TEST_F(TranscriptionManagerTest, AnAbandonedJobIsBilledAsTheDictationsCost)
{
    setKey(KeychainKey::assemblyAIAPIKey, QStringLiteral("aai"));
    const QString wav = speechWav(QStringLiteral("short.wav"), 8.0);
    // The three replies lead through the job: upload, creation as j1, then a status check that is
    // refused.
    server.reply("/v2/upload", 200, R"({"upload_url":"https://cdn.example/a"})");
    server.reply("/v2/transcript", 200, R"({"id":"j1"})");
    server.reply("/v2/transcript/j1", 401, R"({"error":"Invalid API key"})"); // ends the wait at once
    const auto result =
        test::await(manager.transcribe(wav, TranscriptionProvider::assemblyai, QStringLiteral("universal"),
                                       QStringLiteral("fr"), std::nullopt, {}, false, std::nullopt));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().apiError()->statusCode(), 401);
    // The call failed, yet one row is expected: the job had been created, so its full 8 s are
    // billed.
    const auto records = usageRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->providerRaw, QStringLiteral("assemblyai"));
    EXPECT_DOUBLE_EQ(records[0]->audioSeconds, 8.0);
    ASSERT_TRUE(manager.lastCostUSD().has_value());
    EXPECT_DOUBLE_EQ(*manager.lastCostUSD(), APIPricing::transcriptionCost(QStringLiteral("universal"), 8.0, 0));
    // The stop request may reach the server after the call has already returned its error, so the
    // test spins until a DELETE shows instead of looking once.
    EXPECT_TRUE(spinUntil([this] {
        for (const auto& r : server.requests())
            if (r.method == "DELETE")
                return true;
        return false;
    }));
}

} // namespace

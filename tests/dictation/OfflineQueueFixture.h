#pragma once

#include "ai/CategorizationManager.h"
#include "ai/LanguageModelClient.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "core/APINetworkClient.h"
#include "core/KeychainManager.h"
#include "core/UsageTracker.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "model/APIUsageRecord.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/CloudEndpoints.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "speech/TranscriptionManager.h"
#include "support/Await.h"
#include "support/FakeConsentPrompter.h"
#include "support/FakeHttpServer.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/FakeSecretStore.h"
#include "support/SharedSecretStore.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tirn::test {

inline const std::string groqPath = "/openai/v1/audio/transcriptions";
inline const std::string deepgramPath = "/v1/listen";
inline const std::string anthropicPath = "/v1/messages";

// An offline queue over a real store file, a fake network the test drives, the real
// transcription service and language-model client pointed at a local fake vendor, keys in
// an in-memory keychain and every vendor consented to. The clock stands still unless the
// test moves it.
class OfflineQueueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
        Clock::setOverride([this] { return m_now; });
        keychain = std::make_shared<FakeSecretStore>();
        KeychainManager::setSharedSecretStore(keychain);
        for (TranscriptionProvider p : transcription_provider::allCases())
            if (!transcription_provider::isOnDevice(p))
                CloudEndpoints::setBaseUrl(p, QUrl(server.baseUrl()));
        ThirdPartyConsentCenter::shared().setPrompter(&prompter);
        for (auto vendor :
             {ConsentVendor::anthropic, ConsentVendor::openai, ConsentVendor::google, ConsentVendor::groq})
            ThirdPartyConsentCenter::recordGrant(vendor, SettingsSuite::group());
        claude.setBaseUrl(server.baseUrl());

        openStoreAndQueue();
        manager.setOfflineCheck([this] { return queue->isOffline(); });
        debuglog_testing::reset();
        setKey(KeychainKey::groqAPIKey);
        setKey(KeychainKey::anthropicAPIKey);
        server.reply(groqPath, 200, R"({"text":"bonjour"})");
    }

    void TearDown() override
    {
        closeStoreAndQueue();
        ThirdPartyConsentCenter::shared().setPrompter(nullptr);
        releaseSharedSecretStore();
        APINetworkClient::shared().session().manager()->clearConnectionCache();
        APINetworkClient::shared().transcriptionSession().manager()->clearConnectionCache();
        Clock::clearOverride();
    }

    // The store file and a queue over it, as a launch opens them.
    void openStoreAndQueue()
    {
        auto opened = ModelContainer::open({StoreConfiguration{
            QStringLiteral("queue"),
            QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("queue.store")),
            {&Transcription::recordType(), &DictionaryEntry::recordType(), &LearningSuggestion::recordType(),
             &APIUsageRecord::recordType(), &TranscriptionMode::recordType(), &Note::recordType()},
            {}}});
        ASSERT_TRUE(opened.has_value());
        container = *opened;
        UsageTracker::shared().setModelContext(&context());

        auto fake = std::make_unique<FakeNetworkPathMonitor>();
        network = fake.get();
        queue = std::make_unique<OfflineTranscriptionQueue>(std::move(fake), CategorizationManager::shared());
        QObject::connect(queue.get(), &OfflineTranscriptionQueue::drainFinished, [this] { ++passes; });
    }
    // Both go as a run's end leaves them: what the context did not write is lost.
    void closeStoreAndQueue()
    {
        queue.reset();
        UsageTracker::shared().setModelContext(nullptr);
        container.reset();
    }

    ModelContext& context() { return container->mainContext(); }
    void setKey(KeychainKey key) { ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("test-key"), key)); }
    void advance(double seconds) { m_now = m_now.addMSecs(qint64(seconds * 1000)); }

    // Starts the queue and waits for the pass that the start asks for.
    void startQueue()
    {
        const int before = passes;
        queue->start(&manager, &claude, &context());
        ASSERT_TRUE(spinUntil([&] { return passes > before; }));
        // The first path the monitor reports asks for a pass too; it finds this one running
        // or runs once more: either way it is over before the test goes on.
        spinFor(std::chrono::milliseconds(50));
        ASSERT_TRUE(spinUntil([&] { return !queue->isProcessing(); }));
    }
    void runPass() { await(queue->drain()); }

    // One second of a real recording's silence, as a WAV the vendors accept.
    QString recording(const QString& name = QStringLiteral("take.wav"))
    {
        const QString path = TestEnvironment::root() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(path, silence(1.0)));
        return path;
    }
    static TranscriptionMode mode(TranscriptionProvider provider = TranscriptionProvider::groq, bool enableAI = false)
    {
        TranscriptionMode m(QStringLiteral("Courriel"), QStringLiteral("envelope"), provider,
                            QStringLiteral("whisper-large-v3-turbo"), enableAI, AIProvider::claude,
                            QStringLiteral("claude-haiku-4-5"), QString(), QStringLiteral("fr"));
        return m;
    }
    // Queues one failed dictation and returns its identifier.
    QString enqueueFailed(TranscriptionProvider provider = TranscriptionProvider::groq, bool enableAI = false,
                          const QString& prompt = QStringLiteral("Fais un courriel."))
    {
        const QSet<QUuid> before = queue->pendingItemIDs();
        EXPECT_TRUE(queue->enqueue(recording(), mode(provider, enableAI), prompt, true, 3.5));
        const QSet<QUuid> added = queue->pendingItemIDs() - before;
        EXPECT_EQ(added.size(), 1);
        return added.isEmpty() ? QString() : PendingMeta::uuidText(*added.begin());
    }

    std::shared_ptr<Transcription> record(const QString& id)
    {
        return OfflineTranscriptionQueue::fetchTranscription(QUuid::fromString(id), context());
    }
    static QString folder() { return OfflineTranscriptionQueue::pendingFolderURL(); }
    // The folder's files but the backup-exclusion tag, which is written in the background.
    static QStringList folderFiles()
    {
        QStringList names = QDir(folder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        names.removeAll(QStringLiteral("CACHEDIR.TAG"));
        return names;
    }
    static QStringList logLinesWith(const QString& fragment)
    {
        QStringList lines;
        const QStringList all = readDebugLog().split(QLatin1Char('\n'));
        for (const QString& line : all)
            if (line.contains(fragment))
                lines << line;
        return lines;
    }

    FakeHttpServer server;
    FakeConsentPrompter prompter{0};
    std::shared_ptr<FakeSecretStore> keychain;
    std::shared_ptr<ModelContainer> container;
    TranscriptionManager manager{CloudCallServices::process()};
    LanguageModelClient claude{CloudCallServices::process()};
    FakeNetworkPathMonitor* network = nullptr;
    std::unique_ptr<OfflineTranscriptionQueue> queue;
    QDateTime m_now;
    int passes = 0; // drain passes that ended
};

} // namespace tirn::test

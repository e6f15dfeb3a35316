/*
 * Prepares the surroundings the language-model tests share: a local server in place of the
 * vendors, a fake keychain, recorded consents and an empty store on disk. `SetUp` builds them in
 * an order that matters, since keys need the fake keychain and consents need a cleared settings
 * file. Derived fixtures choose the record types of the store and call `openStore` again to see
 * what was really saved. The static helpers read recorded requests and build Anthropic replies.
 */
#pragma once

#include "ai/LanguageModelClient.h"
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "core/APINetworkClient.h"
#include "core/KeychainManager.h"
#include "core/UsageTracker.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsFiles.h"
#include "support/SharedSecretStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>

#include <gtest/gtest.h>

namespace tirn::test {

// A language-model client pointed at a local server, with every vendor's key in a fake
// keychain, every vendor already consented to, and a real store file for the records.
class LLMTestFixture : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the context goes before its container and the
    // client before the server it talks to.
    FakeHttpServer server;
    LanguageModelClient client{CloudCallServices::process()};
    std::shared_ptr<FakeSecretStore> keychain = std::make_shared<FakeSecretStore>();
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<ModelContext> context;

    void SetUp() override
    {
        // Consents are kept in this file, so it is removed before the grants below are recorded;
        // the other way round would erase them.
        test::removeSettingsFile(AppPaths::groupSettingsFile());
        client.setBaseUrl(server.baseUrl());
        // Comes before the keys are saved, so that they land in the fake store and not in the
        // user's keychain.
        KeychainManager::setSharedSecretStore(keychain);
        for (auto key : {KeychainKey::anthropicAPIKey, KeychainKey::openAIAPIKey, KeychainKey::geminiAPIKey,
                         KeychainKey::groqAPIKey})
            ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("test-key"), key));
        for (auto vendor :
             {ConsentVendor::anthropic, ConsentVendor::openai, ConsentVendor::google, ConsentVendor::groq})
            ThirdPartyConsentCenter::recordGrant(vendor, SettingsSuite::group());
        const QString store = storePath();
        // SQLite keeps recent writes in the `-wal` file beside the store. Deleting the main file
        // alone would leave sidecars that do not belong to the new one.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(store + suffix);
        openStore();
    }

    void TearDown() override
    {
        // The tracker is shared and may still point at this fixture's context, which is about to
        // be destroyed.
        UsageTracker::shared().setModelContext(nullptr);
        releaseSharedSecretStore();
        // Closing the pooled connections lets the server stop without waiting out keep-alive.
        APINetworkClient::shared().session().manager()->clearConnectionCache();
        APINetworkClient::shared().transcriptionSession().manager()->clearConnectionCache();
    }

    static QString storePath() { return QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("ai-test.store")); }

    // What the sqlite3 program reads from the store file.
    static QString storeSql(const QString& query)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {storePath(), query});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // Override it to store other records. `openStore` asks for it at each opening, so the answer
    // must stay the same within a test.
    virtual std::vector<const RecordType*> recordTypes() const { return {&Transcription::recordType()}; }

    void openStore()
    {
        // The context works on the container and is released first. Records a test still holds are
        // not those of the new context, so fetch them again.
        context.reset();
        container.reset();
        auto opened =
            ModelContainer::open({StoreConfiguration{QStringLiteral("test"), storePath(), recordTypes(), {}}});
        ASSERT_TRUE(opened.has_value());
        container = *opened;
        context = std::make_unique<ModelContext>(*container);
    }

    static QJsonObject jsonBody(const FakeHttpServer::Recorded& r)
    {
        // A body that is not a JSON object gives an empty object, so a bad request shows up as
        // absent fields in the comparison.
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
    }
    // The content of the first turn of an Anthropic request.
    static QString firstTurn(const FakeHttpServer::Recorded& r)
    {
        return jsonBody(r)
            .value(QStringLiteral("messages"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("content"))
            .toString();
    }
    // Builds the reply as JSON, so quotes and line feeds in `text` are escaped properly. Token
    // counts default to 0 for tests that don't look at the cost.
    static std::string anthropicAnswer(const QString& text, int inputTokens = 0, int outputTokens = 0)
    {
        const QJsonObject body{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                               {"usage", QJsonObject{{"input_tokens", inputTokens}, {"output_tokens", outputTokens}}}};
        return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    }
};

} // namespace tirn::test

#pragma once

#include "core/APINetworkClient.h"
#include "core/HttpSession.h"
#include "core/KeychainManager.h"
#include "speech/CloudEndpoints.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tirn::test {

using FormPart = FakeHttpServer::Recorded::Part;

// The boundary named by a recorded request's Content-Type, or "" when it names none.
inline std::string boundaryOf(const FakeHttpServer::Recorded& request)
{
    const std::string type = request.header("content-type");
    const std::string marker = "multipart/form-data; boundary=";
    return type.rfind(marker, 0) == 0 ? type.substr(marker.size()) : std::string();
}

inline std::vector<std::string> partNames(const std::vector<FormPart>& parts)
{
    std::vector<std::string> names;
    for (const FormPart& p : parts)
        names.push_back(p.name);
    return names;
}

inline const FormPart* findPart(const std::vector<FormPart>& parts, const std::string& name)
{
    for (const FormPart& p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

// A fake vendor for every cloud provider, an in-memory keychain holding `keys`, and a
// recording to send.
class CloudSpeechFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_secrets = std::make_shared<FakeSecretStore>();
        KeychainManager::setSharedSecretStore(m_secrets);
        for (TranscriptionProvider p : transcription_provider::allCases())
            if (!transcription_provider::isOnDevice(p))
                CloudEndpoints::setBaseUrl(p, QUrl(server.baseUrl()));
    }

    // Closing the pooled connections lets the server stop without waiting out keep-alive.
    ~CloudSpeechFixture() override
    {
        APINetworkClient::shared().session().manager()->clearConnectionCache();
        APINetworkClient::shared().transcriptionSession().manager()->clearConnectionCache();
    }

    void setKey(KeychainKey key, const QString& value) { ASSERT_TRUE(KeychainManager::shared().save(value, key)); }

    // A file of `bytes` recognisable bytes under the test's root.
    QString writeAudio(const QString& name, int bytes = 4096)
    {
        const QString path = TestEnvironment::root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray data;
        for (int i = 0; i < bytes; ++i)
            data.append(char(i * 7 % 256));
        file.write(data);
        m_audio = data;
        return path;
    }

    FakeHttpServer server;
    std::shared_ptr<FakeSecretStore> m_secrets;
    QByteArray m_audio;
};

} // namespace tirn::test

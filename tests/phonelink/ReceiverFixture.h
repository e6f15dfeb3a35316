#pragma once

#include "PhoneClient.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "base/SystemLog.h"
#include "core/KeychainManager.h"
#include "phonelink/HelperPairedPhone.h"
#include "phonelink/PhoneLinkReceiver.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/linux/LibsecretSecretStore.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace tirn::test {

// Keeps what the receiver announces, as a network announcer would see it.
class RecordingAdvertiser : public ServiceAdvertiser {
public:
    void advertise(const ServiceAdvertisement& advertisement) override
    {
        last = advertisement;
        active = true;
        ++advertised;
    }
    // Leaves last and the count as they were, so a test can still look at an announcement after it
    // was withdrawn.
    void withdraw() override { active = false; }

    ServiceAdvertisement last;
    bool active = false;
    int advertised = 0;
};

// Blocks for up to 20 s. A timeout marks the test as failed but still returns what was read. The
// exit code is not looked at, so a missing secret and a failing lookup both come back as empty
// output.
inline QByteArray secretTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return p.readAllStandardOutput();
}

// The phone's secret as the session's Secret Service holds it; empty when there is none.
inline QByteArray keyringSecret(const QString& deviceID)
{
    return secretTool({QStringLiteral("lookup"), QStringLiteral("service"),
                       QString::fromLatin1(KeychainManager::service), QStringLiteral("account"),
                       PhoneLinkReceiver::secretAccount(deviceID)});
}

inline QList<HelperPairedPhone> storedPhones()
{
    // Missing data and data that does not decode both give an empty list.
    const auto data = SettingsSuite::standard().data(QStringLiteral("tirn.mac.helper.phones"));
    return data ? HelperPairedPhone::decodeList(*data).value_or(QList<HelperPairedPhone>())
                : QList<HelperPairedPhone>();
}

inline QList<HelperPairedPhone> mirroredPhones()
{
    // The mirror's path must exist as a value here, as it is dereferenced unchecked; a file that
    // cannot be opened counts as no phones.
    QFile file(*PhoneLinkReceiver::phonesMirrorURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return HelperPairedPhone::decodeList(file.readAll()).value_or(QList<HelperPairedPhone>());
}

inline QStringList ids(const QList<HelperPairedPhone>& phones)
{
    QStringList out;
    for (const auto& phone : phones)
        out.append(phone.id);
    return out;
}

// A fresh id on each call keeps one test's keyring entry from being taken for another's.
inline QString newDeviceID()
{
    return QStringLiteral("phone-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class ReceiverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink writes into this fixture, so TearDown has to take it out before the fixture
        // goes.
        systemlog_testing::setSink([this](const QString& line) { systemLines.append(line); });
        keychain = std::make_unique<KeychainManager>(std::make_shared<LibsecretSecretStore>());
    }

    void TearDown() override
    {
        // The receiver goes first, while the clock override, the log sink and the keychain it was
        // built on are still there.
        receiver.reset();
        Clock::clearOverride();
        systemlog_testing::setSink({});
    }

    PhoneLinkReceiver& make(PhoneLinkReceiver::Options options = {})
    {
        // The old receiver is destroyed before its successor is built, so two do not run side by
        // side. References from an earlier make() dangle after this.
        receiver.reset();
        auto announcer = std::make_unique<RecordingAdvertiser>();
        // Taken before the move below: the receiver owns the announcer, and this pointer is just a
        // view of it, replaced at the next make().
        advertiser = announcer.get();
        receiver =
            std::make_unique<PhoneLinkReceiver>(SettingsSuite::standard(), *keychain, std::move(announcer), options);
        return *receiver;
    }

    // A receiver that listens, with a phone paired behind its back (list and keyring).
    PhoneLinkReceiver& makeWithPairedPhone(const QString& deviceID, const QByteArray& secret)
    {
        // The secret and the list are written before make(), so that the new receiver finds the
        // phone already there when it starts.
        EXPECT_TRUE(keychain->saveDataForAccount(secret, PhoneLinkReceiver::secretAccount(deviceID)));
        HelperPairedPhone phone{deviceID, QStringLiteral("Téléphone"), Clock::now(), std::nullopt};
        SettingsSuite::standard().setData(QStringLiteral("tirn.mac.helper.phones"),
                                          HelperPairedPhone::encodeList({phone}));
        PhoneLinkReceiver& r = make();
        r.startListener();
        return r;
    }

    Exchange pair(const QString& code, const QString& deviceID, const QByteArray& secret,
                  const std::optional<QString>& name = {}, const std::optional<QString>& type = {})
    {
        // The secret travels inside the record sealed with the key derived from the code and the
        // device id, so a wrong code gives a record the receiver cannot open. The name and type
        // are inserted after sealing and travel beside it.
        QJsonObject request = sealedRequest(
            QStringLiteral("pair"), deviceID, pairingKey(code, deviceID),
            QJsonObject{{"secret", QString::fromLatin1(secret.toBase64())}, {"sentAt", qint64(Clock::nowSince1970())}});
        if (name)
            request.insert("deviceName", *name);
        if (type)
            request.insert("deviceType", *type);
        return send(receiver->listeningPort(), request);
    }

    static QString wrongCode(const QString& code)
    {
        // Differs from the given code in every case: "000000" gives "000001", and "123456" gives
        // "000000".
        return code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    }

    QJsonObject unpairRequest(const QString& deviceID, const QByteArray& secret, qint64 sentAt)
    {
        return sealedRequest(QStringLiteral("unpair"), deviceID, secret, QJsonObject{{"sentAt", sentAt}});
    }

    int logLinesContaining(const QString& text) const
    {
        return int(readDebugLog().split(QLatin1Char('\n')).filter(text).size());
    }

    std::unique_ptr<KeychainManager> keychain;
    std::unique_ptr<PhoneLinkReceiver> receiver;
    RecordingAdvertiser* advertiser = nullptr;
    QStringList systemLines;
};

} // namespace tirn::test

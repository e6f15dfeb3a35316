#pragma once

#include "base/Expected.h"
#include "base/SettingsSuite.h"
#include "phonelink/HelperDelivery.h"
#include "phonelink/HelperDesktop.h"
#include "phonelink/HelperLiveTyping.h"
#include "phonelink/HelperPairedPhone.h"
#include "phonelink/HelperProtocol.h"
#include "phonelink/HelperReplayGuard.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QTcpServer;

namespace tirn {

class HelperConnection;
class KeychainManager;
class ServiceAdvertiser;

// The desktop end of the phone link: listens for phones on the local network, announces
// itself there, answers each connection's one request and keeps the paired phones.
//
// Main thread. The settings store and the mirror file are read and written in place (small
// files); the keyring and the pairing key derivation run on a worker thread and are awaited,
// so a locked keyring or the 600,000 rounds never hold up the interface. Network: the
// listener and its connections.
class PhoneLinkReceiver : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds connectionTimeout{15000};
        std::chrono::milliseconds restartDelay{3000};
        quint16 port = 0; // 0: chosen by the system
        int maxConnections = 16;
        // What watches the user's presses during live typing; none: live typing is off.
        HelperLiveTyping::MonitorFactory makeInputMonitor;
    };

    // The one receiver of the run, over the standard settings, the keyring and Avahi.
    static PhoneLinkReceiver& shared();

    // Loads the settings and the paired phones; never starts the listener.
    PhoneLinkReceiver(SettingsSuite settings, KeychainManager& keychain, std::unique_ptr<ServiceAdvertiser> advertiser,
                      Options options, QObject* parent = nullptr);
    ~PhoneLinkReceiver() override;

    bool isEnabled() const { return m_isEnabled; }
    // Stores the setting and applies it, also when it did not change.
    void setEnabled(bool enabled);
    // The same without telling observers of the change.
    void setEnabledAndApply(bool enabled);
    bool autoPaste() const { return m_autoPaste; }
    void setAutoPaste(bool autoPaste);
    const QList<HelperPairedPhone>& pairedPhones() const { return m_pairedPhones; }
    // The listener is up (announced on the network when the session can).
    bool isRunning() const { return m_isRunning; }
    const std::optional<QString>& pairingCode() const { return m_pairingCode; }
    const std::optional<QDateTime>& pairingUntil() const { return m_pairingUntil; }
    int pairTries() const { return m_pairTries; }
    const QString& helperID() const { return m_helperID; }
    const QString& helperName() const { return m_helperName; }
    // The port phones reach us on; 0 while not listening.
    quint16 listeningPort() const;
    // What announces us on the local network; when it failed, a phone needs address and port.
    ServiceAdvertiser& advertiser() const { return *m_advertiser; }

    // Where pushed text goes; set once by the application at start-up.
    void setDesktop(HelperDesktop desktop) { m_live->setDesktop(std::move(desktop)); }
    HelperLiveTyping& live() { return *m_live; }
    const std::optional<HelperDelivery::Receipt>& lastReceived() const { return m_delivery->lastReceived(); }

    void applyEnabled();
    void startListener();
    void stopListener();

    // Opens (or reopens) the 120-second pairing window with a new code.
    void startPairing();
    void closePairingWindow();
    void removePhone(const QString& id);
    void savePhones();
    void writePhonesMirror(const QList<HelperPairedPhone>& phones) const;
    static std::optional<QString> phonesMirrorURL();

    // The reply to one decoded request; nothing when the connection must close without one
    // (the keyring could not be read, so the phone keeps its pairing and tries again).
    QCoro::Task<std::optional<HelperProtocol::Message>> handle(HelperProtocol::Message message);
    QCoro::Task<std::optional<HelperProtocol::Message>> handlePair(HelperProtocol::Message message);
    QCoro::Task<std::optional<HelperProtocol::Message>> handleUnpair(HelperProtocol::Message message);
    // The replies to opened "push" and "pushLive" requests.
    HelperProtocol::Message handlePush(const QByteArray& plain, const HelperProtocol::Message& message);
    HelperProtocol::Message handlePushLive(const QByteArray& plain, const HelperProtocol::Message& message);

    // What a sealed request of a paired phone opens to, or its refusal reason (nothing: close
    // without reply). Checks in order that the phone is paired and has a secret, then opens.
    using Opened = Expected<QByteArray, std::optional<QString>>;
    QCoro::Task<Opened> openFromPairedPhone(HelperProtocol::Message message);
    // The freshness of an opened request, then that it was not seen before: a refusal reason, or nothing.
    std::optional<QString> refuseStaleOrReplayed(const HelperProtocol::Message& message, std::int64_t sentAt);

    // A device identifier we accept at all: up to 128 ASCII letters, digits, '-', '_' or '.'.
    // Any other counts as absent, so it never reaches a keyring account or a log line.
    static bool isAcceptableDeviceID(const QString& id);
    static QString secretAccount(const QString& id);

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
    void autoPasteChanged(bool autoPaste);
    void pairedPhonesChanged();
    void isRunningChanged(bool running);
    void pairingChanged(); // code, end or tries
    void lastReceivedChanged();

private:
    void loadPhones();
    void listenerReady();
    void listenerFailed(const QString& reason);
    // Takes the announcement back and closes the port.
    void dropListener();
    void acceptPending();
    void serve(HelperConnection* connection, const HelperProtocol::Message& request);
    QCoro::Task<> respond(QPointer<HelperConnection> connection, HelperProtocol::Message request);
    HelperProtocol::Message pong(const HelperProtocol::Message& ping) const;
    bool pairingWindowOpen() const;
    void countFailedPairing();
    bool isPaired(const QString& id) const;
    // The phone's name, or the identifier itself when no entry has it.
    QString nameOf(const QString& id) const;
    void setPairedPhones(QList<HelperPairedPhone> phones);
    // Opens a sealed request of a paired phone and hands its plaintext on; the refusals of
    // the opening are answered here.
    using SealedHandler = std::function<HelperProtocol::Message(const QByteArray&, const HelperProtocol::Message&)>;
    QCoro::Task<std::optional<HelperProtocol::Message>> handleSealed(HelperProtocol::Message message,
                                                                     SealedHandler act);
    HelperProtocol::Message unpair(const QByteArray& plain, const HelperProtocol::Message& message);
    void refreshDeviceType(const QString& id, const std::optional<QString>& deviceType);

    SettingsSuite m_settings;
    KeychainManager& m_keychain;
    std::unique_ptr<ServiceAdvertiser> m_advertiser;
    Options m_options;

    bool m_isEnabled = true;
    bool m_autoPaste = false;
    QList<HelperPairedPhone> m_pairedPhones;
    bool m_isRunning = false;
    std::optional<QString> m_pairingCode;
    std::optional<QDateTime> m_pairingUntil;
    int m_pairTries = 0;
    // A successful pairing is storing its secret: the window counts as closed meanwhile.
    bool m_pairingClaimed = false;
    QString m_helperID;
    QString m_helperName;
    QPointer<QTcpServer> m_listener;
    int m_openConnections = 0;
    HelperReplayGuard m_replays;
    HelperLiveTyping* m_live = nullptr;
    HelperDelivery* m_delivery = nullptr;
};

} // namespace tirn

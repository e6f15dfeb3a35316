/*
 * Answers the requests phones send to this computer and keeps the list of paired phones in the
 * settings and a mirror file, with their secrets in the keyring. A request goes from serve through
 * respond to handle, which picks a handler by type; the reply is sent, or the connection is
 * cancelled when there is none. Pairing opens its payload with a key derived from the pairing
 * code, while push, pushLive and unpair go through handleSealed, which uses the stored secret.
 * Handlers suspend while workers run, so they check afterwards that the receiver, the code or the
 * pairing still stands.
 */
#include "phonelink/PhoneLinkReceiver.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/DeviceModel.h"
#include "base/SystemLog.h"
#include "base/WorkerPool.h"
#include "core/KeychainManager.h"
#include "phonelink/HelperConnection.h"
#include "platform/PlatformLoader.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/UserInputMonitor.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn {

using HelperProtocol::Message;

using HelperProtocol::loggable;

namespace {
const QString kTag = QStringLiteral("HELPER");
// These names are the stored form of the settings: with another kIDKey this computer would start
// with a new identifier, and with another kPhonesKey the list would have to come from the mirror.
const QString kEnabledKey = QStringLiteral("tirn.mac.helper.enabled");
const QString kAutoPasteKey = QStringLiteral("tirn.mac.helper.autoPaste");
const QString kIDKey = QStringLiteral("tirn.mac.helper.id");
const QString kPhonesKey = QStringLiteral("tirn.mac.helper.phones");
constexpr qint64 kPairingWindowSeconds = 120;
constexpr int kMaxPairTries = 5;
constexpr qsizetype kMaxDeviceIDLength = 128;

Message replyOf(const char* type)
{
    Message m;
    m.type = QString::fromLatin1(type);
    return m;
}

// An error that carries a reason is sent to the phone as that reason; an error holding an empty
// optional, built where it is needed, means closing without a reply.
PhoneLinkReceiver::Opened refusal(const char* reason)
{
    return unexpected(std::optional<QString>(QString::fromLatin1(reason)));
}

// The keyring answers one question at a time, in the order asked: a removal and a new
// pairing of the same phone must not overtake each other.
QThreadPool& keyringQueue()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-phone-keyring"), 1);
    return pool;
}
} // namespace

PhoneLinkReceiver& PhoneLinkReceiver::shared()
{
    Options options;
    options.makeInputMonitor = [] { return PlatformLoader::shared().makeUserInputMonitor(); };
    // Built on the first call and never deleted, so the references workers hold to the keychain do
    // not depend on a teardown order at exit.
    static PhoneLinkReceiver* receiver =
        new PhoneLinkReceiver(SettingsSuite::standard(), KeychainManager::shared(),
                              PlatformLoader::shared().makeServiceAdvertiser(), options);
    return *receiver;
}

PhoneLinkReceiver::PhoneLinkReceiver(SettingsSuite settings, KeychainManager& keychain,
                                     std::unique_ptr<ServiceAdvertiser> advertiser, Options options, QObject* parent)
    : QObject(parent),
      m_settings(std::move(settings)),
      m_keychain(keychain),
      m_advertiser(std::move(advertiser)),
      m_options(options)
{
    m_isEnabled = m_settings.boolean(kEnabledKey).value_or(true);
    m_autoPaste = m_settings.boolean(kAutoPasteKey).value_or(false);
    // The identifier is made once and stored, because pong, pairOK and the network announcement
    // all carry it and it must stay the same from one run to the next.
    const std::optional<QString> storedID = m_settings.string(kIDKey);
    if (storedID) {
        m_helperID = *storedID;
    } else {
        m_helperID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m_settings.setString(kIDKey, m_helperID);
    }
    // The name the owner gave this computer, the one the edit stamps and the log carry too.
    m_helperName = DeviceModel::computerName();
    if (m_helperName.isEmpty())
        m_helperName = QStringLiteral("Linux");
    // Both helpers read m_autoPaste through a callback at the time they need it, so setAutoPaste
    // takes effect without rebuilding them. The live typing comes first because the delivery takes
    // a reference to it.
    m_live = new HelperLiveTyping([this] { return m_autoPaste; }, m_options.makeInputMonitor, this);
    m_delivery = new HelperDelivery(
        *m_live, [this] { return m_autoPaste; }, this);
    connect(m_delivery, &HelperDelivery::lastReceivedChanged, this, &PhoneLinkReceiver::lastReceivedChanged);
    connect(m_advertiser.get(), &ServiceAdvertiser::failed, this,
            [](const QString& reason) { systemLog(QStringLiteral("TirnHelper: annonce impossible — ") + reason); });
    loadPhones();
}

// Defined here because the header only forward-declares ServiceAdvertiser, and destroying the
// unique_ptr needs the complete type.
PhoneLinkReceiver::~PhoneLinkReceiver() = default;

// Takes the list from the settings, or from the mirror file when the stored one is absent,
// unreadable or empty. Removing the last phone does not normally bring it back, since savePhones
// writes the empty list to both places.
void PhoneLinkReceiver::loadPhones()
{
    if (const std::optional<QByteArray> stored = m_settings.data(kPhonesKey)) {
        if (std::optional<QList<HelperPairedPhone>> phones = HelperPairedPhone::decodeList(*stored))
            m_pairedPhones = *phones;
        else
            debugLog(
                QStringLiteral(
                    "APP liaison téléphone : liste des appareils jumelés ILLISIBLE (%1 o) — tentative de restauration")
                    .arg(stored->size()),
                kTag);
    }
    if (!m_pairedPhones.isEmpty())
        return;
    if (const std::optional<QString> path = phonesMirrorURL()) {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly)) {
            const std::optional<QList<HelperPairedPhone>> mirrored = HelperPairedPhone::decodeList(file.readAll());
            if (mirrored && !mirrored->isEmpty()) {
                m_pairedPhones = *mirrored;
                debugLog(
                    QStringLiteral(
                        "APP liaison téléphone : liste vide au démarrage → %1 appareil(s) restauré(s) depuis le miroir")
                        .arg(m_pairedPhones.size()),
                    kTag);
                // Puts the restored list back into the settings, so the next start finds it there
                // without the mirror.
                savePhones();
                return;
            }
        }
    }
    debugLog(QStringLiteral("APP liaison téléphone : aucun appareil jumelé au démarrage"), kTag);
}

// Observers are told before the listener starts or stops, so during isEnabledChanged the value of
// isRunning can still be the old one.
void PhoneLinkReceiver::setEnabled(bool enabled)
{
    const bool changed = m_isEnabled != enabled;
    m_isEnabled = enabled;
    if (changed)
        Q_EMIT isEnabledChanged(enabled);
    applyEnabled();
}

void PhoneLinkReceiver::setEnabledAndApply(bool enabled)
{
    m_isEnabled = enabled;
    applyEnabled();
}

void PhoneLinkReceiver::setAutoPaste(bool autoPaste)
{
    const bool changed = m_autoPaste != autoPaste;
    m_autoPaste = autoPaste;
    m_settings.setBoolean(kAutoPasteKey, autoPaste);
    if (changed)
        Q_EMIT autoPasteChanged(autoPaste);
}

// Safe to repeat with the same value: startListener returns at once when a listener exists, and
// stopListener signals only what really changes.
void PhoneLinkReceiver::applyEnabled()
{
    m_settings.setBoolean(kEnabledKey, m_isEnabled);
    if (m_isEnabled)
        startListener();
    else
        stopListener();
}

void PhoneLinkReceiver::serve(HelperConnection* connection, const Message& request)
{
    startDetached(respond(QPointer<HelperConnection>(connection), request));
}

// The parameters are taken by value because the coroutine outlives the call in serve; references
// would dangle after the first suspension. The connection may time out or close meanwhile, hence
// the QPointer.
QCoro::Task<> PhoneLinkReceiver::respond(QPointer<HelperConnection> connection, Message request)
{
    QPointer<PhoneLinkReceiver> self(this);
    auto handling = handle(std::move(request));
    const std::optional<Message> reply = co_await std::move(handling);
    if (!self || !connection)
        co_return;
    if (reply)
        connection->reply(*reply);
    else
        connection->cancel();
}

QCoro::Task<std::optional<Message>> PhoneLinkReceiver::handle(Message message)
{
    // An unacceptable identifier is dropped before any handler sees it: a ping then gets paired =
    // false, a pair request badCode and a sealed request unpaired.
    if (message.deviceID && !isAcceptableDeviceID(*message.deviceID))
        message.deviceID.reset();
    std::optional<Message> reply;
    if (message.type == QLatin1String("ping")) {
        reply = pong(message);
    } else if (message.type == QLatin1String("pair")) {
        auto pairing = handlePair(std::move(message));
        reply = co_await std::move(pairing);
    } else if (message.type == QLatin1String("unpair")) {
        auto unpairing = handleUnpair(std::move(message));
        reply = co_await std::move(unpairing);
    } else if (message.type == QLatin1String("push") || message.type == QLatin1String("pushLive")) {
        // Read before the message is moved into handleSealed, as its type can't be relied on
        // afterwards.
        const bool live = message.type == QLatin1String("pushLive");
        auto pushing = handleSealed(std::move(message), [this, live](const QByteArray& plain, const Message& m) {
            return live ? handlePushLive(plain, m) : handlePush(plain, m);
        });
        reply = co_await std::move(pushing);
    } else {
        reply = Message::error(QStringLiteral("unknownType"));
    }
    co_return reply;
}

Message PhoneLinkReceiver::pong(const Message& ping) const
{
    Message reply = replyOf("pong");
    reply.helperID = m_helperID;
    reply.helperName = m_helperName;
    // Without an identifier the answer is a plain false and nothing is logged. A false for a known
    // identifier makes the phone drop this computer, so it must come from the list alone, never
    // from a keyring failure.
    reply.paired = ping.deviceID && isPaired(*ping.deviceID);
    if (ping.deviceID && !*reply.paired)
        debugLog(QStringLiteral(
                     "APP liaison téléphone : ping d'un appareil INCONNU (%1) — %2 jumelé(s) ici → il va nous retirer")
                     .arg(ping.deviceID->left(8))
                     .arg(m_pairedPhones.size()),
                 kTag);
    return reply;
}

bool PhoneLinkReceiver::isPaired(const QString& id) const
{
    return std::any_of(m_pairedPhones.cbegin(), m_pairedPhones.cend(),
                       [&](const HelperPairedPhone& phone) { return phone.id == id; });
}

bool PhoneLinkReceiver::isAcceptableDeviceID(const QString& id)
{
    if (id.size() > kMaxDeviceIDLength)
        return false;
    // Compares code units instead of using QChar::isLetter, which would also let in letters
    // outside ASCII. For example "AB-12.x" passes, while "a/b" and "é1" fail.
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'_' || u == u'.';
    });
}

QString PhoneLinkReceiver::secretAccount(const QString& id)
{
    return QString::fromLatin1(KeychainManager::phoneSecretAccountPrefix) + id;
}

// Calling it again replaces the code, restarts the deadline and clears the failed tries. A request
// still deriving its key from the former code is then refused, because handlePair compares the
// codes after the wait.
void PhoneLinkReceiver::startPairing()
{
    m_pairingCode = HelperProtocol::makePairingCode();
    m_pairingUntil = Clock::now().addSecs(kPairingWindowSeconds);
    m_pairTries = 0;
    Q_EMIT pairingChanged();
    // The link is switched on last; a phone could not reach the window otherwise. Enabling leaves
    // the new code alone, whereas stopListener would clear it.
    if (!m_isEnabled)
        setEnabled(true);
}

void PhoneLinkReceiver::closePairingWindow()
{
    // Stays silent when there is nothing to close, as stopListener calls this whether or not a
    // pairing was under way.
    if (!m_pairingCode && !m_pairingUntil && m_pairTries == 0)
        return;
    m_pairingCode.reset();
    m_pairingUntil.reset();
    m_pairTries = 0;
    Q_EMIT pairingChanged();
}

// No timer ends the window: expiry is found by comparing with the clock here, so an expired code
// stays in m_pairingCode until it is closed or replaced.
bool PhoneLinkReceiver::pairingWindowOpen() const
{
    return m_pairingCode && m_pairingUntil && Clock::now() < *m_pairingUntil && !m_pairingClaimed;
}

// The first four failures only announce the new count. The fifth brings m_pairTries to 5, which
// reaches kMaxPairTries and closes the window, setting the count back to 0.
void PhoneLinkReceiver::countFailedPairing()
{
    ++m_pairTries;
    if (m_pairTries >= kMaxPairTries)
        closePairingWindow();
    else
        Q_EMIT pairingChanged();
}

// Opens the phone's payload with the pairing code, stores the secret found in it, then lists the
// phone. There are two waits, one for the key derivation and one for the keyring, and the state is
// checked again after each.
QCoro::Task<std::optional<Message>> PhoneLinkReceiver::handlePair(Message message)
{
    if (!pairingWindowOpen())
        co_return Message::error(QStringLiteral("notPairing"));
    // A request lacking a field is refused without counting as a try, since no code was tested.
    if (!message.deviceID || !message.nonce || !message.payload)
        co_return Message::error(QStringLiteral("badCode"));
    QPointer<PhoneLinkReceiver> self(this);
    const QString code = *m_pairingCode;
    const QString deviceID = *message.deviceID;
    // The worker gets copies of all it needs and never touches the receiver, which may be
    // destroyed while the key is derived.
    QFuture<std::optional<HelperProtocol::PairPayload>> opening =
        QtConcurrent::run(&workerPool(), [code, deviceID, nonce = *message.nonce, payload = *message.payload] {
            const QByteArray key = HelperProtocol::deriveKey(code, deviceID);
            const std::optional<QByteArray> plain = HelperProtocol::openSealed(key, nonce, payload, deviceID);
            return plain ? HelperProtocol::decodePairPayload(*plain) : std::nullopt;
        });
    const std::optional<HelperProtocol::PairPayload> opened = co_await opening;
    if (!self)
        co_return std::nullopt;
    // The window may have closed or got a new code while the key was derived.
    if (m_pairingCode != code || m_pairingClaimed)
        co_return Message::error(QStringLiteral("notPairing"));
    // A secret of the wrong length counts as a failed try and gets the same answer as a wrong
    // code. When several guesses are being derived at once, the one that closes the window also
    // voids the rest, through the comparison above.
    if (!opened || opened->secret.size() != HelperProtocol::secretLength) {
        countFailedPairing();
        co_return Message::error(QStringLiteral("badCode"));
    }

    // Must be set before the wait: a second request that also knows the code would otherwise pass
    // the check above and store its own secret during the save.
    m_pairingClaimed = true;
    KeychainManager* keychain = &m_keychain;
    QFuture<bool> saving =
        QtConcurrent::run(&keyringQueue(), [keychain, secret = opened->secret, account = secretAccount(deviceID)] {
            return keychain->saveDataForAccount(secret, account).has_value();
        });
    const bool saved = co_await saving;
    if (!self)
        co_return std::nullopt;
    // Cleared before the result is looked at, so a failed save doesn't block the window. The code
    // and the count are left as they were, and the phone can try again until the deadline.
    m_pairingClaimed = false;
    if (!saved)
        co_return Message::error(QStringLiteral("badCode"));

    // Pairing a known phone again replaces its entry and moves it to the end, so an identifier
    // appears once. The list changes only after the secret is saved, so a phone is not listed when
    // its save failed.
    QList<HelperPairedPhone> phones = m_pairedPhones;
    phones.removeIf([&](const HelperPairedPhone& phone) { return phone.id == deviceID; });
    phones.append(HelperPairedPhone{deviceID, message.deviceName.value_or(QStringLiteral("iPhone")), Clock::now(),
                                    message.deviceType});
    setPairedPhones(std::move(phones));
    savePhones();
    closePairingWindow();
    Message reply = replyOf("pairOK");
    reply.helperID = m_helperID;
    reply.helperName = m_helperName;
    co_return reply;
}

QCoro::Task<PhoneLinkReceiver::Opened> PhoneLinkReceiver::openFromPairedPhone(Message message)
{
    // Checked first so that an unknown identifier never causes a keyring read.
    if (!message.deviceID || !isPaired(*message.deviceID))
        co_return refusal("unpaired");
    QPointer<PhoneLinkReceiver> self(this);
    KeychainManager* keychain = &m_keychain;
    QFuture<Expected<std::optional<QByteArray>, KeychainError>> reading =
        QtConcurrent::run(&keyringQueue(), [keychain, account = secretAccount(*message.deviceID)] {
            return keychain->readAccountItem(account);
        });
    const Expected<std::optional<QByteArray>, KeychainError> secret = co_await reading;
    if (!self)
        co_return Opened(unexpected(std::optional<QString>()));
    // A keyring that can't be read is kept apart from one that has no such item. The first closes
    // without a reply; only the second answers unpaired, on which a phone may give up its pairing.
    if (!secret) {
        debugLog(QStringLiteral("APP liaison téléphone : trousseau illisible (%1) — requête laissée sans réponse")
                     .arg(secret.error().debugDescription()),
                 kTag);
        co_return Opened(unexpected(std::optional<QString>()));
    }
    if (!secret.value())
        co_return refusal("unpaired");
    if (!message.nonce || !message.payload)
        co_return refusal("badPayload");
    // The stored secret is the key itself, so there is no slow derivation here and the opening
    // runs on the main thread.
    std::optional<QByteArray> plain =
        HelperProtocol::openSealed(*secret.value(), *message.nonce, *message.payload, *message.deviceID);
    if (!plain)
        co_return refusal("badPayload");
    co_return Opened(std::move(*plain));
}

// Call it once per request, after the payload is opened, since sentAt comes from inside it: a
// second call would find the nonce it has just recorded and refuse.
std::optional<QString> PhoneLinkReceiver::refuseStaleOrReplayed(const Message& message, std::int64_t sentAt)
{
    const std::int64_t now = HelperProtocol::nowSeconds();
    if (!HelperProtocol::isFresh(sentAt, now))
        return QStringLiteral("stale");
    // Comes after the freshness test so that stale requests leave no entry. A nonce admitted at
    // 1000 and presented again at 1030 is 30 seconds old, under the 90 remembered, so it is
    // refused with the same word as a stale one.
    if (!m_replays.admit(message.deviceID.value_or(QString()), message.nonce.value_or(QByteArray()), now))
        return QStringLiteral("stale");
    return std::nullopt;
}

QCoro::Task<std::optional<Message>> PhoneLinkReceiver::handleSealed(Message message, SealedHandler act)
{
    QPointer<PhoneLinkReceiver> self(this);
    // Passes a copy, because the message is still needed for the check and the handler below.
    auto opening = openFromPairedPhone(message);
    const Opened opened = co_await std::move(opening);
    if (!self)
        co_return std::nullopt;
    if (!opened) {
        // Two levels: the outer error says the opening failed, the inner optional whether the
        // phone is told why.
        if (!opened.error())
            co_return std::nullopt;
        co_return Message::error(*opened.error());
    }
    // The phone may have been removed while its secret was read.
    if (!isPaired(*message.deviceID))
        co_return Message::error(QStringLiteral("unpaired"));
    // Runs with no wait after the pairing check, so the phone can't be removed in between. The
    // handlers rely on this when they dereference deviceID.
    co_return act(opened.value(), message);
}

QCoro::Task<std::optional<Message>> PhoneLinkReceiver::handleUnpair(Message message)
{
    // Not a coroutine itself: it returns the task of handleSealed, which holds its own copy of the
    // lambda and so can go on after this call has ended.
    return handleSealed(std::move(message),
                        [this](const QByteArray& plain, const Message& m) { return unpair(plain, m); });
}

Message PhoneLinkReceiver::unpair(const QByteArray& plain, const Message& message)
{
    const std::optional<HelperProtocol::UnpairPayload> payload = HelperProtocol::decodeUnpairPayload(plain);
    if (!payload)
        return Message::error(QStringLiteral("badPayload"));
    if (const std::optional<QString> refused = refuseStaleOrReplayed(message, payload->sentAt))
        return Message::error(*refused);
    const QString id = *message.deviceID;
    // Taken before the removal, after which nameOf would only give back the identifier.
    const QString name = nameOf(id);
    removePhone(id);
    systemLog(QStringLiteral("TirnHelper: %1 s'est dé-jumelé depuis l'appareil → retiré").arg(loggable(name)));
    return replyOf("ok");
}

Message PhoneLinkReceiver::handlePush(const QByteArray& plain, const Message& message)
{
    const std::optional<HelperProtocol::PushPayload> payload = HelperProtocol::decodePushPayload(plain);
    // A malformed or empty push is refused before its nonce is recorded.
    if (!payload || payload->text.isEmpty())
        return Message::error(QStringLiteral("badPayload"));
    if (const std::optional<QString> refused = refuseStaleOrReplayed(message, payload->sentAt))
        return Message::error(*refused);
    refreshDeviceType(*message.deviceID, message.deviceType);
    m_delivery->deliverPush(*message.deviceID, *payload);
    return replyOf("ok");
}

Message PhoneLinkReceiver::handlePushLive(const QByteArray& plain, const Message& message)
{
    const std::optional<HelperProtocol::LivePushPayload> payload = HelperProtocol::decodeLivePushPayload(plain);
    if (!payload || payload->liveID.isEmpty())
        return Message::error(QStringLiteral("badPayload"));
    if (const std::optional<QString> refused = refuseStaleOrReplayed(message, payload->sentAt))
        return Message::error(*refused);
    // The reply is decided by the live typing, unlike handlePush, which answers ok once the text
    // is handed over.
    return m_live->handle(*message.deviceID, *payload);
}

void PhoneLinkReceiver::refreshDeviceType(const QString& id, const std::optional<QString>& deviceType)
{
    // A push without a type keeps the one already known.
    if (!deviceType)
        return;
    QList<HelperPairedPhone> phones = m_pairedPhones;
    for (HelperPairedPhone& phone : phones) {
        // An unchanged type is skipped, so ordinary pushes cause neither a signal nor a write.
        if (phone.id != id || phone.deviceType == deviceType)
            continue;
        phone.deviceType = deviceType;
        setPairedPhones(std::move(phones));
        savePhones();
        // The loop has to end here, since the list it walks has just been moved away.
        return;
    }
}

QString PhoneLinkReceiver::nameOf(const QString& id) const
{
    for (const HelperPairedPhone& phone : m_pairedPhones)
        if (phone.id == id)
            return phone.name;
    return id;
}

void PhoneLinkReceiver::removePhone(const QString& id)
{
    const QString name = nameOf(id);
    QList<HelperPairedPhone> phones = m_pairedPhones;
    phones.removeIf([&](const HelperPairedPhone& phone) { return phone.id == id; });
    // The list changes at once, before the keyring is touched: a request waiting for its secret
    // then fails the second isPaired check in handleSealed.
    setPairedPhones(std::move(phones));
    debugLog(QStringLiteral("APP liaison téléphone : %1 retiré des appareils jumelés (reste %2)")
                 .arg(loggable(name))
                 .arg(m_pairedPhones.size()),
             kTag);
    if (isAcceptableDeviceID(id)) {
        KeychainManager* keychain = &m_keychain;
        // Queued and not awaited. A later pairing of the same phone saves its secret on the same
        // single thread, after this deletion, so the new secret survives.
        keyringQueue().start([keychain, account = secretAccount(id)] { keychain->deleteAccount(account); });
    }
    savePhones();
}

// Changes the list in memory and tells observers; callers must follow with savePhones to keep it.
// loadPhones assigns directly, as nobody can be connected during construction.
void PhoneLinkReceiver::setPairedPhones(QList<HelperPairedPhone> phones)
{
    m_pairedPhones = std::move(phones);
    Q_EMIT pairedPhonesChanged();
}

void PhoneLinkReceiver::savePhones()
{
    m_settings.setData(kPhonesKey, HelperPairedPhone::encodeList(m_pairedPhones));
    writePhonesMirror(m_pairedPhones);
}

// Failures are silent, as the settings hold the main copy. QSaveFile writes to a temporary file
// and replaces the old mirror at commit, so an interrupted write leaves the former one whole.
void PhoneLinkReceiver::writePhonesMirror(const QList<HelperPairedPhone>& phones) const
{
    const std::optional<QString> path = phonesMirrorURL();
    if (!path)
        return;
    AppPaths::ensureDir(QFileInfo(*path).absolutePath(), true);
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set before the content is written, so the list is not readable by other users even for a
    // moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(HelperPairedPhone::encodeList(phones));
    file.commit();
}

// Gives a plain file path. With no support folder there is no mirror, and both reading and writing
// skip it.
std::optional<QString> PhoneLinkReceiver::phonesMirrorURL()
{
    const QString folder = AppPaths::appSupportDir();
    if (folder.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(QStringLiteral("helper-phones.json"));
}

} // namespace tirn

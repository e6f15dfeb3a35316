#pragma once

#include "base/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tirn::HelperProtocol {

// What the phone and this computer agree on: one length-prefixed JSON frame each way per
// connection, payloads sealed with AES-256-GCM under the phone's secret (or, for pairing, a
// key derived from the code on screen). Everything here is pure and safe on any thread.

inline constexpr std::uint32_t maxFrameLength = 1048576;
inline constexpr qsizetype nonceLength = 12;
inline constexpr qsizetype tagLength = 16;
inline constexpr qsizetype secretLength = 32;
inline constexpr int keyDerivationRounds = 600000;
// The phone uses the very same 17 bytes before its device identifier in the pairing salt.
inline constexpr char saltLabel[] = "tirn-helper-salt1";
static_assert(sizeof(saltLabel) - 1 == 17);
// A request is fresh when its clock and ours are less than this many seconds apart.
inline constexpr std::int64_t freshnessLimitSeconds = 46;
inline constexpr std::int64_t liveQuietLimitSeconds = 180;

enum class HelperError {
    badFrame,      // a length prefix of 0 or above the limit
    frameTooLarge, // a reply whose JSON is above the limit
    badMessage,    // a body that is not the JSON of a message
};

struct Message {
    QString type;
    std::optional<QString> deviceID;
    std::optional<QString> deviceName;
    std::optional<QString> deviceType;
    std::optional<QByteArray> nonce;
    std::optional<QByteArray> payload;
    std::optional<QString> helperID;
    std::optional<QString> helperName;
    std::optional<bool> paired;
    std::optional<QString> reason;

    bool operator==(const Message&) const = default;

    // An "error" reply; the refusal "unpaired" also tells the phone it is no longer paired.
    static Message error(const QString& reason);
};

struct PairPayload {
    QByteArray secret;
    std::int64_t sentAt = 0;
};

struct PushPayload {
    QString text;
    std::int64_t sentAt = 0;
    QString deviceName;
    std::optional<QString> liveID;
    std::optional<std::int64_t> liveUnchangedCount;
};

struct LivePushPayload {
    QString liveID;
    std::int64_t seq = 0;
    std::optional<bool> begin;
    std::optional<bool> end;
    std::int64_t deleteCount = 0;
    QString insert;
    std::int64_t insertCount = 0;
    std::int64_t sentAt = 0;
};

struct UnpairPayload {
    std::int64_t sentAt = 0;
};

struct LiveSessionState {
    QString liveID;
    std::int64_t nextSeq = 0;
    std::int64_t typedCount = 0;
    bool abandoned = false;
    QDateTime lastActivity;

    bool operator==(const LiveSessionState&) const = default;
};

struct LiveDecision {
    enum class Kind { start, apply, end, refuse };
    Kind kind = Kind::refuse;
    QString reason; // only for `refuse`

    bool operator==(const LiveDecision&) const = default;
};

// The whole frame of a message: four big-endian length bytes, then the compact JSON.
Expected<QByteArray, HelperError> encodeFrame(const Message& message);
// Takes the first complete frame off `buffer`. Nothing (buffer unchanged) while it is not all
// there; `badFrame` (buffer unchanged) as soon as a bad prefix is seen; `badMessage` once the
// frame's bytes are gone and its body does not decode.
Expected<std::optional<Message>, HelperError> nextFrame(QByteArray& buffer);

QByteArray encodeMessage(const Message& message);
std::optional<Message> decodeMessage(const QByteArray& json);
std::optional<PairPayload> decodePairPayload(const QByteArray& json);
std::optional<PushPayload> decodePushPayload(const QByteArray& json);
std::optional<LivePushPayload> decodeLivePushPayload(const QByteArray& json);
std::optional<UnpairPayload> decodeUnpairPayload(const QByteArray& json);

// PBKDF2-HMAC-SHA256 of the code, salted with the label and the phone's identifier: the
// 32-byte key the phone seals its pairing payload with. Slow by design: not on the main thread.
QByteArray deriveKey(const QString& code, const QString& deviceID);
// Six uniformly drawn decimal digits from the system's secure generator.
QString makePairingCode();
// The plaintext of a sealed payload (ciphertext followed by its 16-byte tag), authenticated
// with the device identifier; nothing when the key, nonce or tag does not fit.
std::optional<QByteArray> openSealed(const QByteArray& key, const QByteArray& nonce, const QByteArray& payload,
                                     const QString& deviceID);
// Whether `sentAt` is less than 46 seconds away from `now`, both in seconds since 1970.
bool isFresh(std::int64_t sentAt, std::int64_t now);
// A phone-supplied text made safe for one log line: control and line-separator characters
// become spaces, so a name cannot forge a line of our logs.
QString loggable(const QString& text);
// Now, in whole seconds since 1970.
std::int64_t nowSeconds();

LiveDecision validateLivePush(const std::optional<LiveSessionState>& session, const LivePushPayload& push, bool ready,
                              const QDateTime& now);

} // namespace tirn::HelperProtocol

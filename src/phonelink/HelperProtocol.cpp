/*
 * Encodes, decodes, decrypts and judges what a phone and this computer exchange. Incoming bytes
 * pass through `nextFrame` to `decodeMessage`; a sealed payload is then opened with `openSealed`,
 * and its plaintext goes to the payload decoder that fits the request. The decoders check only
 * presence and JSON type, so ranges, freshness and session order are left to `isFresh` and
 * `validateLivePush`. No state is kept between calls: the receive buffer, the live session and the
 * current time all come from the caller, who also has to update them.
 */
#include "phonelink/HelperProtocol.h"

#include "base/Clock.h"
#include "base/StrictUtf8.h"
#include "base/TextCounting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdlib>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tirn::HelperProtocol {

namespace {

// Reads the fields of one JSON object as the phone's decoder would: unknown keys are
// ignored, a missing or null optional is absent, and a missing required key or a value of
// the wrong JSON type fails the whole record.
class StrictFields {
public:
    // Bad UTF-8, bad JSON or a top level that is not an object leaves the reader failed from the
    // start, and every later read then comes back absent.
    explicit StrictFields(const QByteArray& json)
    {
        if (!strict_utf8::decode(json)) {
            m_ok = false;
            return;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        m_ok = error.error == QJsonParseError::NoError && document.isObject();
        if (m_ok)
            m_object = document.object();
    }

    bool ok() const { return m_ok; }

    // A failed read yields an empty string here, just like a field that really is empty; only
    // `ok()` tells the two apart, so it must be asked before the value is used.
    QString string(const char* key) { return optionalString(key, true).value_or(QString()); }
    std::optional<QString> optionalString(const char* key, bool required = false)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isString())
            return fail<QString>();
        return v.toString();
    }

    QByteArray data(const char* key) { return optionalData(key, true).value_or(QByteArray()); }
    std::optional<QByteArray> optionalData(const char* key, bool required = false)
    {
        const std::optional<QString> text = optionalString(key, required);
        if (!text)
            return std::nullopt;
        const QByteArray base64 = text->toLatin1();
        // The decoder tolerates missing padding, so the result is encoded again and compared: "QQ"
        // decodes to one byte whose encoding is "QQ==", which differs and is refused.
        auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        // Standard alphabet with its padding, as the phone's encoder writes it, and nothing else.
        if (!decoded || decoded.decoded.toBase64() != base64)
            return fail<QByteArray>();
        return decoded.decoded;
    }

    std::int64_t integer(const char* key) { return optionalInteger(key, true).value_or(0); }
    std::optional<std::int64_t> optionalInteger(const char* key, bool required = false)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isDouble())
            return fail<std::int64_t>();
        // Two different fallbacks tell an integral value from one that is not (or is out of range).
        const qint64 a = v.toInteger(0);
        // For 1.5 the two calls give 0 and 1, so the record fails; for 7 both give 7.
        if (a != v.toInteger(1))
            return fail<std::int64_t>();
        return a;
    }

    std::optional<bool> optionalBoolean(const char* key)
    {
        const QJsonValue v = present(key, false);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isBool())
            return fail<bool>();
        return v.toBool();
    }

private:
    // Failure is sticky: once one field is bad, all later ones read as undefined. That lets the
    // decoders read their fields in a row without checking after each, as long as they end with
    // `finished`.
    QJsonValue present(const char* key, bool required)
    {
        if (!m_ok)
            return QJsonValue(QJsonValue::Undefined);
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            if (required)
                m_ok = false;
            return QJsonValue(QJsonValue::Undefined);
        }
        return v;
    }

    // `T` only selects which kind of empty optional the caller returns.
    template <typename T>
    std::optional<T> fail()
    {
        m_ok = false;
        return std::nullopt;
    }

    QJsonObject m_object;
    bool m_ok = true;
};

// The last step of each decoder: it drops the half-filled value if any read before it failed.
template <typename T>
std::optional<T> finished(StrictFields& fields, T value)
{
    if (!fields.ok())
        return std::nullopt;
    return value;
}

// An absent value writes no key at all rather than a null.
void put(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// Bytes travel as standard padded base64, the one form `optionalData` accepts.
void put(QJsonObject& object, const char* key, const std::optional<QByteArray>& value)
{
    if (value)
        object.insert(QLatin1String(key), QString::fromLatin1(value->toBase64()));
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

Message Message::error(const QString& reason)
{
    Message reply;
    reply.type = QStringLiteral("error");
    reply.reason = reason;
    if (reason == QLatin1String("unpaired"))
        reply.paired = false;
    return reply;
}

QByteArray encodeMessage(const Message& message)
{
    QJsonObject object;
    object.insert(QLatin1String("type"), message.type);
    put(object, "deviceID", message.deviceID);
    put(object, "deviceName", message.deviceName);
    put(object, "deviceType", message.deviceType);
    put(object, "nonce", message.nonce);
    put(object, "payload", message.payload);
    put(object, "helperID", message.helperID);
    put(object, "helperName", message.helperName);
    // Tests presence, not the value: an explicit false must reach the phone.
    if (message.paired)
        object.insert(QLatin1String("paired"), *message.paired);
    put(object, "reason", message.reason);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Message> decodeMessage(const QByteArray& json)
{
    StrictFields f(json);
    Message m;
    m.type = f.string("type");
    m.deviceID = f.optionalString("deviceID");
    m.deviceName = f.optionalString("deviceName");
    m.deviceType = f.optionalString("deviceType");
    m.nonce = f.optionalData("nonce");
    m.payload = f.optionalData("payload");
    m.helperID = f.optionalString("helperID");
    m.helperName = f.optionalString("helperName");
    m.paired = f.optionalBoolean("paired");
    m.reason = f.optionalString("reason");
    return finished(f, std::move(m));
}

std::optional<PairPayload> decodePairPayload(const QByteArray& json)
{
    StrictFields f(json);
    PairPayload p;
    p.secret = f.data("secret");
    p.sentAt = f.integer("sentAt");
    return finished(f, std::move(p));
}

// The two live fields are read independently, so one can be present without the other.
std::optional<PushPayload> decodePushPayload(const QByteArray& json)
{
    StrictFields f(json);
    PushPayload p;
    p.text = f.string("text");
    p.sentAt = f.integer("sentAt");
    p.deviceName = f.string("deviceName");
    p.liveID = f.optionalString("liveID");
    p.liveUnchangedCount = f.optionalInteger("liveUnchangedCount");
    return finished(f, std::move(p));
}

// Counts and sequence numbers may still be negative or huge here; `validateLivePush` bounds them
// before an edit is applied.
std::optional<LivePushPayload> decodeLivePushPayload(const QByteArray& json)
{
    StrictFields f(json);
    LivePushPayload p;
    p.liveID = f.string("liveID");
    p.seq = f.integer("seq");
    p.begin = f.optionalBoolean("begin");
    p.end = f.optionalBoolean("end");
    p.deleteCount = f.integer("deleteCount");
    p.insert = f.string("insert");
    p.insertCount = f.integer("insertCount");
    p.sentAt = f.integer("sentAt");
    return finished(f, std::move(p));
}

std::optional<UnpairPayload> decodeUnpairPayload(const QByteArray& json)
{
    StrictFields f(json);
    UnpairPayload p;
    p.sentAt = f.integer("sentAt");
    return finished(f, p);
}

Expected<QByteArray, HelperError> encodeFrame(const Message& message)
{
    const QByteArray json = encodeMessage(message);
    // Checked before the size is narrowed to 32 bits, so the prefix always states the true length.
    if (json.size() > qsizetype(maxFrameLength))
        return unexpected(HelperError::frameTooLarge);
    const auto n = std::uint32_t(json.size());
    QByteArray frame;
    frame.reserve(4 + json.size());
    // A body of 300 bytes gets the prefix 00 00 01 2C.
    frame.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    frame.append(json);
    return frame;
}

// Takes at most one frame per call, so a buffer holding several needs repeated calls until nothing
// comes back.
Expected<std::optional<Message>, HelperError> nextFrame(QByteArray& buffer)
{
    if (buffer.size() < 4)
        return std::optional<Message>();
    // Read as unsigned: a plain char of 0x80 or more could be negative and would spread its sign
    // bits over the other bytes.
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.constData());
    const std::uint32_t n =
        (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
    // Judged from the prefix alone, so a peer announcing an oversized body is refused before the
    // caller gathers it.
    if (n == 0 || n > maxFrameLength)
        return unexpected(HelperError::badFrame);
    if (buffer.size() - 4 < qsizetype(n))
        return std::optional<Message>();
    const QByteArray body = buffer.mid(4, n);
    // Removed before decoding, so a body that does not decode is not met again on the next call.
    buffer.remove(0, 4 + qsizetype(n));
    std::optional<Message> message = decodeMessage(body);
    if (!message)
        return unexpected(HelperError::badMessage);
    return message;
}

QByteArray deriveKey(const QString& code, const QString& deviceID)
{
    const QByteArray password = code.toUtf8();
    // The label is taken up to its terminating zero, which is not part of the salt; the identifier
    // follows directly.
    const QByteArray salt = QByteArray(saltLabel) + deviceID.toUtf8();
    QByteArray key(32, '\0');
    PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), keyDerivationRounds,
                      EVP_sha256(), int(key.size()), reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

QString makePairingCode()
{
    QString code;
    // Digits are gathered as text, so leading zeros count and the code always has six characters.
    while (code.size() < 6) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            std::abort(); // without a secure generator no code may be shown
        // 250 is the largest multiple of 10 that fits a byte: above it, draw again.
        if (byte >= 250)
            continue;
        // The 250 accepted values give each digit exactly 25 chances. With all 256, the digits 0
        // to 5 would get 26 and come up more often. A byte of 137 gives 7.
        code.append(QChar(u'0' + byte % 10));
    }
    return code;
}

std::optional<QByteArray> openSealed(const QByteArray& key, const QByteArray& nonce, const QByteArray& payload,
                                     const QString& deviceID)
{
    // These checks also protect the code below: the ciphertext length cannot go negative, and
    // OpenSSL reads exactly the key and nonce lengths it expects, whatever the arrays hold.
    if (payload.size() < tagLength || nonce.size() != nonceLength || key.size() != secretLength)
        return std::nullopt;
    const QByteArray aad = deviceID.toUtf8();
    const qsizetype cipherLength = payload.size() - tagLength;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    const auto* in = reinterpret_cast<const unsigned char*>(payload.constData());
    QByteArray plain(cipherLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce handed over.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceLength), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k, iv) != 1)
        return std::nullopt;
    // With no output buffer, the update feeds the identifier in as authenticated data only; it
    // must come before any ciphertext. A payload sealed for another device identifier therefore
    // fails at the final step.
    if (!aad.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                             int(aad.size()))
            != 1)
        return std::nullopt;
    if (cipherLength > 0 && EVP_DecryptUpdate(ctx.get(), out, &length, in, int(cipherLength)) != 1)
        return std::nullopt;
    QByteArray tag = payload.right(tagLength);
    // The expected tag has to be in place before the final call, which compares it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagLength), tag.data()) != 1)
        return std::nullopt;
    int finalLength = 0;
    // Until this succeeds, `plain` holds unauthenticated bytes, so it is returned from nowhere
    // earlier. GCM adds no padding: a payload of 20 bytes gives 4 bytes of plaintext, and the
    // array needs no trimming.
    if (EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) != 1)
        return std::nullopt;
    return plain;
}

bool isFresh(std::int64_t sentAt, std::int64_t now)
{
    std::int64_t difference = 0;
    // `sentAt` comes from the phone and can be any 64-bit value; a difference that does not fit
    // counts as stale.
    if (__builtin_sub_overflow(now, sentAt, &difference))
        return false;
    // Both ends are exclusive and the clock may be off either way: 45 seconds early or late
    // passes, 46 does not.
    return difference > -freshnessLimitSeconds && difference < freshnessLimitSeconds;
}

std::int64_t nowSeconds()
{
    return Clock::now().toMSecsSinceEpoch() / 1000;
}

QString loggable(const QString& text)
{
    QString out = text;
    // Each character is replaced one for one, so the length stays the same.
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    return out;
}

// Only judges the push; the session is neither advanced nor closed here. The first check that
// applies decides the reason sent back, so reordering them changes what the phone is told.
LiveDecision validateLivePush(const std::optional<LiveSessionState>& session, const LivePushPayload& push, bool ready,
                              const QDateTime& now)
{
    using Kind = LiveDecision::Kind;
    const auto refuse = [](const char* reason) { return LiveDecision{Kind::refuse, QString::fromLatin1(reason)}; };
    // An opening push may arrive while another session is open and still gives `start`. Repeating
    // the opening of the current session is refused, so it cannot restart under the same
    // identifier. With `begin` set but a sequence number other than 0, the push is judged like any
    // later one.
    if (push.begin.value_or(false) && push.seq == 0) {
        if (session && session->liveID == push.liveID)
            return refuse("liveEnded");
        return ready ? LiveDecision{Kind::start, {}} : refuse("liveDisabled");
    }
    if (!session || session->liveID != push.liveID)
        return refuse("liveEnded");
    if (session->abandoned)
        return refuse("liveAbandoned");
    // The absolute value also catches a clock set back by more than the limit. Exactly 180 seconds
    // still passes.
    if (std::llabs(session->lastActivity.msecsTo(now)) > liveQuietLimitSeconds * 1000)
        return refuse("liveEnded");
    // Comes before the sequence and readiness checks, so a phone can close its session even after
    // a push was lost or live typing became unavailable.
    if (push.end.value_or(false))
        return LiveDecision{Kind::end, {}};
    // Both a repeated push and a gap are refused: edits build on each other, and a missing one
    // would make later erases hit the wrong text.
    if (push.seq != session->nextSeq)
        return refuse("outOfSequence");
    if (!ready)
        return refuse("liveDisabled");
    // Besides the fixed cap, an erase may not exceed what the session counts as typed, which also
    // keeps the subtraction below from going negative.
    if (push.deleteCount < 0 || push.deleteCount > 400 || push.deleteCount > session->typedCount)
        return refuse("tooMuchDelete");
    // The phone's count is its own; the text itself is what gets typed, so it is held to the
    // same limit (a text no longer in code units than the limit is within it in characters).
    if (push.insertCount < 0 || push.insertCount > 4000)
        return refuse("tooLong");
    if (push.insert.size() > 4000 && text_counting::characters(push.insert) > 4000)
        return refuse("tooLong");
    // Erased characters are credited first: with 7900 typed and 200 erased, 300 more reach exactly
    // 8000 and pass, while 301 are refused.
    if ((session->typedCount - push.deleteCount) + push.insertCount > 8000)
        return refuse("tooLong");
    return LiveDecision{Kind::apply, {}};
}

} // namespace tirn::HelperProtocol

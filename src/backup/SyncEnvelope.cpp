/*
 * Builds and parses the JSON envelope around a data document, and computes digests that ignore
 * when the data were exported. Decoding checks the header members first, then hands `data` to the
 * backup codec. Encoding writes the envelope around a one-byte marker and cuts it there, so
 * `opening`, the data text and `close` must be joined in that order. The digest methods differ in
 * where the document comes from (a payload, finished bytes, a writer callback, or text nested in
 * an envelope), but are meant to agree for the same data, which rests on `digestEpoch` and on
 * identical formatting.
 */
#include "backup/SyncEnvelope.h"

#include "backup/BackupCodec.h"
#include "backup/BackupJsonWriter.h"
#include "backup/BackupValueForms.h"
#include "base/JsonInteger.h"
#include "sync/DeviceClocks.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <memory>

#include <openssl/evp.h>

namespace tirn {

namespace {

// A missing member and one of the wrong type give different messages, both naming the member.
Expected<qint64, QString> envelopeInteger(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return unexpected(QStringLiteral("membre « %1 » absent").arg(key));
    const auto whole = jsonInteger(v);
    if (!whole)
        return unexpected(QStringLiteral("membre « %1 » : nombre entier attendu").arg(key));
    return *whole;
}

// A JSON null counts as a wrong type, not as a missing member. An empty text is accepted.
Expected<QString, QString> envelopeString(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return unexpected(QStringLiteral("membre « %1 » absent").arg(key));
    if (!v.isString())
        return unexpected(QStringLiteral("membre « %1 » : texte attendu").arg(key));
    return v.toString();
}

// SHA-256 fed piece by piece.
class EnvelopeHasher {
public:
    // The context belongs to the hasher and is freed with it; it is ready for `add` as soon as it
    // is built.
    EnvelopeHasher() : m_context(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
    }
    void add(const char* data, qsizetype size)
    {
        // A size of zero or less adds nothing; cast to `size_t`, a negative one would become a
        // huge length.
        if (size > 0)
            EVP_DigestUpdate(m_context.get(), data, size_t(size));
    }
    // Finishes the digest, so it is called once, after the last `add`.
    QByteArray result()
    {
        // Room for the largest digest OpenSSL makes; `length` then says how much was used, 32
        // bytes for SHA-256.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), qsizetype(length));
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

// A device that only hashes what is written to it.
class HashingSink : public QIODevice {
public:
    // Covers only what has reached `writeData`: a writer in front of the sink must be flushed
    // first.
    QByteArray result() { return m_hasher.result(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_hasher.add(data, qsizetype(size));
        // Claims the whole piece as written, so that the writer does not see a short write.
        return size;
    }

private:
    EnvelopeHasher m_hasher;
};

} // namespace

// Stops at the first problem: the JSON itself, then the header, then the data. The error is text
// from Qt, from the header checks or from the backup codec.
Expected<SyncEnvelope, QString> SyncEnvelope::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(parseError.errorString());
    if (!doc.isObject())
        return unexpected(QStringLiteral("objet attendu"));
    const QJsonObject o = doc.object();
    auto envelope = decodeHeader(o);
    if (!envelope)
        return envelope;
    const QJsonValue data = o.value(QStringLiteral("data"));
    if (!data.isObject())
        return unexpected(QStringLiteral("membre « data » : objet attendu"));
    auto payload = BackupCodec::decodeObject(data.toObject());
    if (!payload)
        return unexpected(payload.error().localizedDescription());
    envelope->data = std::move(*payload);
    return envelope;
}

// Checks `schema`, `version`, `deviceID` and `updatedAt` in that order and reports the first that
// fails. Other members are ignored, and `schema` is not compared with the value written by this
// code.
Expected<SyncEnvelope, QString> SyncEnvelope::decodeHeader(const QJsonObject& o)
{
    SyncEnvelope envelope;
    auto schema = envelopeInteger(o, QStringLiteral("schema"));
    if (!schema)
        return unexpected(schema.error());
    auto version = envelopeInteger(o, QStringLiteral("version"));
    if (!version)
        return unexpected(version.error());
    auto device = envelopeString(o, QStringLiteral("deviceID"));
    if (!device)
        return unexpected(device.error());
    auto updated = envelopeString(o, QStringLiteral("updatedAt"));
    if (!updated)
        return unexpected(updated.error());
    const auto updatedAt = BackupValueForms::parseDate(*updated);
    if (!updatedAt)
        return unexpected(QStringLiteral("membre « updatedAt » : date attendue"));
    envelope.schema = *schema;
    envelope.version = *version;
    envelope.deviceID = *device;
    envelope.updatedAt = *updatedAt;
    return envelope;
}

namespace {

// A member's value, objects' keys sorted as the rest of the envelope; numbers are integers.
void writeJsonValue(BackupJsonWriter& w, const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        w.beginObject();
        // QJsonObject gives its keys sorted, which keeps the output the same for equal objects.
        for (const QString& name : object.keys()) {
            w.key(name);
            writeJsonValue(w, object.value(name));
        }
        w.endObject();
    } else if (value.isArray()) {
        w.beginArray();
        for (const QJsonValue& item : value.toArray())
            writeJsonValue(w, item);
        w.endArray();
    } else if (value.isString()) {
        w.string(value.toString());
    } else {
        // Takes whatever is not an object, an array or a string. `toInteger` gives 0 for a value
        // that is not a whole number, so callers should pass only integers here.
        w.integer(value.toInteger());
    }
}

// The envelope's text around a stand-in for its data, cut where the data go.
std::pair<QByteArray, QByteArray> envelopeAroundData(qint64 version, const QString& deviceID,
                                                     const QDateTime& updatedAt,
                                                     const std::optional<QJsonObject>& clocks = std::nullopt)
{
    // JSON text cannot hold this control character unescaped, and only the opening brace and the
    // `data` key come before it, so the first match below is the marker itself.
    static const QByteArray standIn = QByteArrayLiteral("\x01");
    BackupJsonWriter w;
    w.beginObject();
    // `data` has to come first: the text before the cut then depends on none of the arguments, and
    // `opening` can be written before they are known.
    w.key(QStringLiteral("data"));
    w.rawValue(standIn);
    if (clocks) {
        w.key(DeviceClocks::memberName);
        writeJsonValue(w, *clocks);
    }
    w.key(QStringLiteral("deviceID"));
    w.string(deviceID);
    w.key(QStringLiteral("schema"));
    w.integer(1);
    w.key(QStringLiteral("updatedAt"));
    w.string(BackupValueForms::formatDate(updatedAt));
    w.key(QStringLiteral("version"));
    w.integer(version);
    w.endObject();
    const QByteArray bytes = w.takeBytes();
    const qsizetype at = bytes.indexOf(standIn);
    // The marker is dropped: found at index 12, it leaves bytes 0 to 11 in the first part, and the
    // second starts at 13.
    return {bytes.left(at), bytes.mid(at + standIn.size())};
}

} // namespace

// For data small enough to copy; writes no clocks member.
QByteArray SyncEnvelope::encode(qint64 version, const QString& deviceID, const QDateTime& updatedAt,
                                const QByteArray& dataText)
{
    QByteArray bytes = opening();
    // The extra 256 bytes leave room for the closing text, to spare the large buffer another
    // reallocation; a longer closing still fits, as the array grows.
    bytes.reserve(bytes.size() + dataText.size() + 256);
    bytes += dataText;
    close(bytes, version, deviceID, updatedAt);
    return bytes;
}

QByteArray SyncEnvelope::opening()
{
    // The arguments are placeholders: they affect only the second part, which is dropped here.
    return envelopeAroundData(0, QString(), digestEpoch()).first;
}

// `opened` must already hold the text of `opening` followed by the data, as this only appends the
// rest.
void SyncEnvelope::close(QByteArray& opened, qint64 version, const QString& deviceID, const QDateTime& updatedAt,
                         const std::optional<QJsonObject>& clocks)
{
    opened += envelopeAroundData(version, deviceID, updatedAt, clocks).second;
}

QString SyncEnvelope::payloadDigest(const BackupPayload& payload)
{
    // Works on a copy, so the caller's payload keeps its own export date.
    BackupPayload copy = payload;
    copy.exportedAt = digestEpoch();
    auto bytes = BackupCodec::encode(copy);
    return bytes ? digestOf(*bytes) : QString();
}

QString SyncEnvelope::digestOf(const QByteArray& documentAt1970)
{
    return QString::fromLatin1(sha256(documentAt1970).toHex());
}

QString SyncEnvelope::digestOfWritten(const std::function<bool(BackupJsonWriter&)>& write)
{
    HashingSink sink;
    sink.open(QIODevice::WriteOnly);
    BackupJsonWriter w(&sink);
    // Without the flush, the end of the document could still be in the writer and be missing from
    // the hash.
    if (!write(w) || !w.flush())
        return QString();
    return QString::fromLatin1(sink.result().toHex());
}

// Walks the text line by line and hashes what the top-level form would contain: two spaces fewer
// after each line break, the epoch as export date, and a final line break. Thus `    "app"` is
// hashed as `  "app"`, and the closing `  }` as `}`.
QString SyncEnvelope::nestedDocumentDigest(const QByteArray& dataText)
{
    // One level deep, every line after the first carries two more spaces (strings hold no raw
    // line break), and the top-level document ends with a line break. The document's own
    // `exportedAt` is its only member at the first level of indentation named so.
    static const QByteArray exportedAtLine = "\n    \"exportedAt\": \"";
    const QByteArray epoch = '"' + BackupValueForms::formatDate(digestEpoch()).toUtf8() + '"';
    EnvelopeHasher hasher;
    const char* data = dataText.constData();
    const qsizetype size = dataText.size();
    // The match begins at the line break before the member, so the loop meets it as the end of the
    // previous line. When it is absent, no date is replaced.
    const qsizetype exportedAt = dataText.indexOf(exportedAtLine);
    qsizetype at = 0;
    while (at < size) {
        qsizetype newline = dataText.indexOf('\n', at);
        if (newline < 0)
            newline = size;
        if (exportedAt >= 0 && newline == exportedAt) {
            // The line itself: key kept, value replaced by the epoch.
            hasher.add(data + at, newline - at);
            // The pattern ends with the value's opening quote; stepping back one makes
            // `valueStart` point at that quote, which `epoch` supplies itself.
            const qsizetype valueStart = exportedAt + exportedAtLine.size() - 1;
            hasher.add("\n  ", 3);
            // The 5 skips the line break and four spaces, already replaced by the three bytes
            // above. What remains is the 14 bytes of the key, its colon and the space.
            hasher.add(data + exportedAt + 5, valueStart - exportedAt - 5);
            hasher.add(epoch.constData(), epoch.size());
            // Resumes just after the closing quote, so the comma and the following lines go
            // through the normal path. Without a closing quote, the rest of the text is skipped.
            const qsizetype valueEnd = dataText.indexOf('"', valueStart + 1);
            at = valueEnd < 0 ? size : valueEnd + 1;
            continue;
        }
        hasher.add(data + at, newline - at);
        // The last line has no line break of its own; the one added after the loop ends it.
        if (newline >= size)
            break;
        hasher.add("\n", 1);
        at = newline + 1;
        // The two spaces of the extra level.
        for (int skipped = 0; skipped < 2 && at < size && data[at] == ' '; ++skipped)
            ++at;
    }
    hasher.add("\n", 1);
    return QString::fromLatin1(hasher.result().toHex());
}

QByteArray SyncEnvelope::sha256(const QByteArray& bytes)
{
    EnvelopeHasher hasher;
    hasher.add(bytes.constData(), bytes.size());
    return hasher.result();
}

QDateTime SyncEnvelope::digestEpoch()
{
    // Every digest method must use this same moment: writing another in one of them would give
    // different digests for the same data.
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

} // namespace tirn

#include "backup/SyncEnvelope.h"

#include "backup/BackupCodec.h"
#include "backup/BackupJsonWriter.h"
#include "backup/BackupValueForms.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace tirn {

namespace {

Expected<qint64, QString> envelopeInteger(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return unexpected(QStringLiteral("membre « %1 » absent").arg(key));
    const double number = v.toDouble(std::nan(""));
    if (!v.isDouble() || std::trunc(number) != number)
        return unexpected(QStringLiteral("membre « %1 » : nombre entier attendu").arg(key));
    return qint64(number);
}

Expected<QString, QString> envelopeString(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return unexpected(QStringLiteral("membre « %1 » absent").arg(key));
    if (!v.isString())
        return unexpected(QStringLiteral("membre « %1 » : texte attendu").arg(key));
    return v.toString();
}

} // namespace

Expected<SyncEnvelope, QString> SyncEnvelope::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(parseError.errorString());
    if (!doc.isObject())
        return unexpected(QStringLiteral("objet attendu"));
    const QJsonObject o = doc.object();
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
    const QJsonValue data = o.value(QStringLiteral("data"));
    if (!data.isObject())
        return unexpected(QStringLiteral("membre « data » : objet attendu"));
    auto payload = BackupCodec::decodeObject(data.toObject());
    if (!payload)
        return unexpected(payload.error().localizedDescription());
    envelope.schema = *schema;
    envelope.version = *version;
    envelope.deviceID = *device;
    envelope.updatedAt = *updatedAt;
    envelope.data = std::move(*payload);
    return envelope;
}

QByteArray SyncEnvelope::encode(qint64 version, const QString& deviceID, const QDateTime& updatedAt, const QByteArray& dataText)
{
    BackupJsonWriter w;
    w.beginObject();
    w.key(QStringLiteral("data"));
    w.rawValue(dataText);
    w.key(QStringLiteral("deviceID"));
    w.string(deviceID);
    w.key(QStringLiteral("schema"));
    w.integer(1);
    w.key(QStringLiteral("updatedAt"));
    w.string(BackupValueForms::formatDate(updatedAt));
    w.key(QStringLiteral("version"));
    w.integer(version);
    w.endObject();
    return w.takeBytes();
}

QString SyncEnvelope::payloadDigest(const BackupPayload& payload)
{
    BackupPayload copy = payload;
    copy.exportedAt = digestEpoch();
    auto bytes = BackupCodec::encode(copy);
    return bytes ? digestOf(*bytes) : QString();
}

QString SyncEnvelope::digestOf(const QByteArray& documentAt1970)
{
    return QString::fromLatin1(QCryptographicHash::hash(documentAt1970, QCryptographicHash::Sha256).toHex());
}

QDateTime SyncEnvelope::digestEpoch() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }

} // namespace tirn

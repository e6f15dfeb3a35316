/*
 * Builds the period keys and identifiers of the aggregate records and converts their count and
 * usage maps to and from compact JSON. A key made from the date is hashed into the record's
 * identifier, so the key format, the hash prefix and the bit changes must all stay fixed or
 * existing periods would get new identifiers. Decoding is all or nothing: one bad entry empties
 * the whole result, so no partial totals are taken for complete ones.
 */
#include "model/StatsBuckets.h"

#include "model/DailyUsageBucket.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

namespace tirn::StatsBuckets {

namespace {

// For -5 and width 4 the digits are padded to 3, giving "-005". A number longer than the width
// keeps all its digits.
QString padded(qint64 value, int width)
{
    // printf's "%0Nd": zeros go after the sign of a negative number.
    const QString digits =
        QString::number(value < 0 ? -value : value).rightJustified(width - (value < 0 ? 1 : 0), u'0');
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

// A JSON integer, including whole numbers written with a fraction or exponent.
std::optional<qint64> jsonInteger(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    constexpr qint64 a = std::numeric_limits<qint64>::min(), b = std::numeric_limits<qint64>::max();
    // toInteger returns its argument when the value is no exact qint64. Asking with two different
    // fallbacks exposes that: 3.0 gives 3 both times, 2.5 gives two different results and is
    // refused. A single fallback could not be told from a real value equal to it.
    const qint64 first = v.toInteger(a), second = v.toInteger(b);
    if (first == second)
        return first;
    return std::nullopt;
}

std::optional<QJsonObject> topObject(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

QString monthlyKey(qint64 year, qint64 month)
{
    return QStringLiteral("tirn-stats-%1-%2").arg(padded(year, 4), padded(month, 2));
}

QString dailyKey(qint64 year, qint64 month, qint64 day)
{
    return QStringLiteral("tirn-usage-%1-%2-%3").arg(padded(year, 4), padded(month, 2), padded(day, 2));
}

QUuid bucketID(const QString& key)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray("tirn.buckets.v1|") + key.toUtf8(), QCryptographicHash::Sha1);
    // SHA-1 yields 20 bytes and a UUID takes 16. The next two lines set the version to 5 and the
    // RFC 4122 variant, so 0xA7 in byte 6 becomes 0x57 and 0xFF in byte 8 becomes 0xBF.
    QByteArray b = digest.left(16);
    b[6] = char((quint8(b[6]) & 0x0F) | 0x50);
    b[8] = char((quint8(b[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(b);
}

std::optional<QByteArray> encodeCounts(const QMap<QString, qint64>& counts)
{
    if (counts.isEmpty())
        return std::nullopt;
    QJsonObject o; // members come out sorted by name
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        o.insert(it.key(), QJsonValue(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QMap<QString, qint64> decodeCounts(const std::optional<QByteArray>& bytes)
{
    const auto object = topObject(bytes);
    if (!object)
        return {};
    QMap<QString, qint64> counts;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        const auto n = jsonInteger(it.value());
        if (!n)
            return {};
        counts.insert(it.key(), *n);
    }
    return counts;
}

std::optional<QByteArray> encodeUsageLineMap(const QMap<QString, UsageLine>& lines)
{
    if (lines.isEmpty())
        return std::nullopt;
    QJsonObject o;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        const UsageLine& l = it.value();
        // Both doubles must be finite: the JSON writer turns NaN and infinity into null, which
        // decodeUsageLineMap refuses together with the rest of the map.
        o.insert(it.key(),
                 QJsonObject{{QStringLiteral("audioSeconds"), l.audioSeconds},
                             {QStringLiteral("calls"), QJsonValue(l.calls)},
                             {QStringLiteral("costUSD"), l.costUSD},
                             {QStringLiteral("inputTokens"), QJsonValue(l.inputTokens)},
                             {QStringLiteral("outputTokens"), QJsonValue(l.outputTokens)}});
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QMap<QString, UsageLine> decodeUsageLineMap(const std::optional<QByteArray>& bytes)
{
    const auto object = topObject(bytes);
    if (!object)
        return {};
    QMap<QString, UsageLine> lines;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (!it.value().isObject())
            return {};
        const QJsonObject l = it.value().toObject();
        const auto calls = jsonInteger(l.value(QStringLiteral("calls")));
        const auto input = jsonInteger(l.value(QStringLiteral("inputTokens")));
        const auto output = jsonInteger(l.value(QStringLiteral("outputTokens")));
        const QJsonValue audio = l.value(QStringLiteral("audioSeconds"));
        const QJsonValue cost = l.value(QStringLiteral("costUSD"));
        // A missing member reads as undefined and fails here too, so all five are required;
        // additional members are ignored.
        if (!calls || !input || !output || !audio.isDouble() || !cost.isDouble())
            return {};
        // Filled by position, so this order must follow the field order of UsageLine.
        lines.insert(it.key(), UsageLine{*calls, *input, *output, audio.toDouble(), cost.toDouble()});
    }
    return lines;
}

QMap<QString, UsageLine> decodeUsageLines(const DailyUsageBucket& bucket)
{
    return decodeUsageLineMap(bucket.byModelJSON);
}

void encodeUsageLines(DailyUsageBucket& bucket, const QMap<QString, UsageLine>& lines)
{
    // Replaces the stored map as a whole; an empty one leaves the field absent.
    bucket.byModelJSON = encodeUsageLineMap(lines);
}

} // namespace tirn::StatsBuckets

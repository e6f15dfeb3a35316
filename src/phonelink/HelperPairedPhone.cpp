/*
 * Turns the list of paired phones into a compact JSON array and back, one object per phone. The
 * two directions mirror each other: the shift and scale applied to the pairing date when writing
 * are undone when reading, so a change to one needs the same change in the other. Reading checks
 * the encoding, then the syntax, then the type of each field, and the first failure discards the
 * whole result.
 */
#include "phonelink/HelperPairedPhone.h"

#include "base/Clock.h"
#include "base/StrictUtf8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tirn {

QByteArray HelperPairedPhone::encodeList(const QList<HelperPairedPhone>& phones)
{
    QJsonArray array;
    for (const HelperPairedPhone& phone : phones) {
        QJsonObject object;
        object.insert(QLatin1String("id"), phone.id);
        object.insert(QLatin1String("name"), phone.name);
        object.insert(QLatin1String("pairedAt"),
                      double(phone.pairedAt.toMSecsSinceEpoch()) / 1000.0 - Clock::referenceDateOffset);
        // An unset type leaves the key out; the decoder takes a missing key and a null alike as
        // unset.
        if (phone.deviceType)
            object.insert(QLatin1String("deviceType"), *phone.deviceType);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<HelperPairedPhone>> HelperPairedPhone::decodeList(const QByteArray& json)
{
    if (!strict_utf8::decode(json))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<HelperPairedPhone> phones;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue pairedAt = object.value(QLatin1String("pairedAt"));
        const QJsonValue deviceType = object.value(QLatin1String("deviceType"));
        // Dates beyond a few thousand years are not dates a pairing happened on.
        if (!id.isString() || !name.isString() || !pairedAt.isDouble() || !(std::fabs(pairedAt.toDouble()) < 1e11))
            return std::nullopt;
        if (!deviceType.isUndefined() && !deviceType.isNull() && !deviceType.isString())
            return std::nullopt;
        HelperPairedPhone phone;
        phone.id = id.toString();
        phone.name = name.toString();
        const double since1970 = pairedAt.toDouble() + Clock::referenceDateOffset;
        // The range check above keeps the product near 1e14 at most, well inside qint64. Rounding
        // instead of truncating restores the millisecond that division by 1000 may have left a
        // hair too low.
        phone.pairedAt = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(since1970 * 1000.0)), Qt::UTC);
        if (deviceType.isString())
            phone.deviceType = deviceType.toString();
        phones.append(phone);
    }
    // An empty array gives an empty list, which callers can tell apart from the nothing of
    // unreadable input.
    return phones;
}

} // namespace tirn

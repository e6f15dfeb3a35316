/*
 * Converts dates, identifiers and byte strings to their text in the exchange document and back.
 * Writing gives one fixed form: UTC with milliseconds, uppercase hex digits, padded Base64.
 * Reading accepts slightly more, such as time offsets and lowercase hex, but checks the characters
 * itself before Qt converts anything. Refused text comes back as nullopt, which the field table's
 * readers turn into an error.
 */
#include "backup/BackupValueForms.h"

#include <algorithm>

namespace tirn {

namespace {

// The digits at [from, from + count) as a number, or -1 when one is not a digit.
int digits(const QString& s, qsizetype from, qsizetype count)
{
    // There is no bounds check here: callers make sure the range lies within the text. They ask
    // for at most four digits, so the int cannot overflow.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isBase64Letter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

} // namespace

QString BackupValueForms::formatDate(const QDateTime& date)
{
    // By hand: a whole history has hundreds of thousands of dates, and the formatter of
    // QDateTime parses its pattern each time.
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 dayMs = 86'400'000;
    // Rounds down, also before 1970, so that the time within the day is never negative. Example:
    // -1 ms gives day -1 and 86,399,999 ms in that day, which is 1969-12-31T23:59:59.999Z.
    const qint64 days = ms >= 0 ? ms / dayMs : -((-ms + dayMs - 1) / dayMs);
    const qint64 inDay = ms - days * dayMs;
    const QDate d = QDate(1970, 1, 1).addDays(days);
    char buffer[24];
    auto put = [&buffer](int at, int value, int width) {
        // Fills from the last digit backwards, which pads with zeros: 7 at width 2 becomes "07".
        for (int i = width - 1; i >= 0; --i, value /= 10)
            buffer[at + i] = char('0' + value % 10);
    };
    // Years outside 0…9999 have no place in this form; they are kept within it.
    put(0, std::clamp(d.year(), 0, 9999), 4);
    buffer[4] = '-';
    put(5, d.month(), 2);
    buffer[7] = '-';
    put(8, d.day(), 2);
    buffer[10] = 'T';
    put(11, int(inDay / 3'600'000), 2);
    buffer[13] = ':';
    put(14, int(inDay / 60'000 % 60), 2);
    buffer[16] = ':';
    put(17, int(inDay / 1000 % 60), 2);
    buffer[19] = '.';
    put(20, int(inDay % 1000), 3);
    buffer[23] = 'Z';
    return QString::fromLatin1(buffer, 24);
}

std::optional<QDateTime> BackupValueForms::parseDate(const QString& s)
{
    // yyyy-MM-ddTHH:mm:ss then an optional ".zzz", then "Z" or "±hh:mm".
    if (s.size() < 20 || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':' || s[16] != u':')
        return std::nullopt;
    // The length check above covers these fixed positions and s[19] below.
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype at = 19;
    int millis = 0;
    if (s[at] == u'.') {
        // A fraction has exactly three digits here; with any other number the zone test below
        // fails.
        if (s.size() < at + 4 || (millis = digits(s, at + 1, 3)) < 0)
            return std::nullopt;
        at += 4;
    }
    int offsetSeconds = 0;
    // The length is compared before s[at] is read, because after a fraction `at` may lie just past
    // the end. The exact length also refuses trailing text.
    if (s.size() == at + 1 && s[at] == u'Z') {
        // UTC
    } else if (s.size() == at + 6 && (s[at] == u'+' || s[at] == u'-') && s[at + 3] == u':') {
        const int oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (s[at] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate d(year, month, day);
    // QDate refuses days such as 30 February; a leap second (60) and hour 24 are refused too.
    if (!d.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The clock time is first taken as if it were UTC, then the offset is subtracted: 00:30 at
    // +02:00 becomes 22:30Z on the previous day.
    const QDateTime local(d, QTime(hour, minute, second, millis), Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(local.toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000, Qt::UTC);
}

QString BackupValueForms::formatUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> BackupValueForms::parseUuid(const QString& s)
{
    if (s.size() != 36)
        return std::nullopt;
    // The strict 8-4-4-4-12 shape is checked here because QUuid::fromString also takes other
    // forms.
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? s[i] != u'-' : !isHex(s[i].unicode()))
            return std::nullopt;
    }
    return QUuid::fromString(s);
}

QString BackupValueForms::formatBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> BackupValueForms::parseBase64(const QString& s)
{
    if (s.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'=') {
            ++padding;
            continue;
        }
        // Padding may only stand at the end, so a letter after "=" is refused.
        if (padding > 0 || !isBase64Letter(c))
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    // Only ASCII characters get this far, so toLatin1 loses nothing.
    auto decoded = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace tirn

/*
 * Turns a calendar day into the number of its day, week or month, counted from a fixed origin. The
 * result depends only on the arguments, so the same date, rotation and first weekday give the same
 * number without a record of the last change. The stored rotation is read separately.
 */
#include "ui/settings/AppIconRotation.h"

#include "core/SharedDefaults.h"

namespace tirn::app_icon_rotation {

namespace {

QDate startOfWeek(const QDate& date, Qt::DayOfWeek firstDayOfWeek)
{
    // Adding 7 keeps the remainder positive: for a Wednesday (3) and weeks starting on Sunday (7),
    // (3 - 7 + 7) % 7 goes back 3 days.
    return date.addDays(-((date.dayOfWeek() - int(firstDayOfWeek) + 7) % 7));
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division truncates toward zero; this rounds down, so -10 by 7 gives -2 and not -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

const std::array<AppIconRotation, 4>& allCases()
{
    static const std::array<AppIconRotation, 4> cases{AppIconRotation::off, AppIconRotation::daily,
                                                      AppIconRotation::weekly, AppIconRotation::monthly};
    return cases;
}

QString rawValue(AppIconRotation rotation)
{
    switch (rotation) {
    case AppIconRotation::off:
        return QStringLiteral("off");
    case AppIconRotation::daily:
        return QStringLiteral("daily");
    case AppIconRotation::weekly:
        return QStringLiteral("weekly");
    case AppIconRotation::monthly:
        return QStringLiteral("monthly");
    }
    return {};
}

std::optional<AppIconRotation> fromRawValue(const QString& raw)
{
    for (AppIconRotation rotation : allCases()) {
        if (rawValue(rotation) == raw)
            return rotation;
    }
    return std::nullopt;
}

AppIconRotation stored()
{
    const auto raw = SharedDefaults::string(SharedDefaultsKey::appIconRotation);
    return raw ? fromRawValue(*raw).value_or(AppIconRotation::off) : AppIconRotation::off;
}

std::optional<qint64> periodIndex(const QDate& date, AppIconRotation rotation, Qt::DayOfWeek firstDayOfWeek)
{
    const QDate origin(2001, 1, 1);
    if (!date.isValid())
        return std::nullopt;
    switch (rotation) {
    case AppIconRotation::off:
        return std::nullopt;
    case AppIconRotation::daily:
        return origin.daysTo(date);
    case AppIconRotation::weekly:
        // Both dates are first moved to their week's start. With weeks from Sunday the origin's
        // week starts on 31 December 2000, so 6 January 2001 is in week 0 and 7 January in week 1.
        return floorDiv(startOfWeek(origin, firstDayOfWeek).daysTo(startOfWeek(date, firstDayOfWeek)), 7);
    case AppIconRotation::monthly:
        // March 2002 gives 1 * 12 + 2 = 14; the day of the month plays no part.
        return qint64(date.year() - origin.year()) * 12 + (date.month() - origin.month());
    }
    return std::nullopt;
}

} // namespace tirn::app_icon_rotation

#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <optional>

namespace tirn {

// How often the application icon changes by itself.
enum class AppIconRotation { off, daily, weekly, monthly };

namespace app_icon_rotation {
const std::array<AppIconRotation, 4>& allCases();
QString rawValue(AppIconRotation rotation);
std::optional<AppIconRotation> fromRawValue(const QString& raw);
// The stored rotation; absent or unknown reads as off.
AppIconRotation stored();
// Whole periods from 1 January 2001 to `date`, both local calendar days; negative before it.
// Weeks start on `firstDayOfWeek`. None for off.
std::optional<qint64> periodIndex(const QDate& date, AppIconRotation rotation, Qt::DayOfWeek firstDayOfWeek);
} // namespace app_icon_rotation

} // namespace tirn

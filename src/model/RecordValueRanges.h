#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace tirn {

// The values a counting, cost or duration member of a record may hold, wherever it comes from
// (the exchange document, another computer's batch): none of them is negative, and none so
// large that the totals made of a whole history could overflow. Members are named as in the
// records (and so in the exchange document). Any thread.
namespace RecordValueRanges {

// The lowest and highest value allowed, or nothing for a member without limits.
std::optional<std::pair<double, double>> allowed(const QString& member);
// Whether `value` is allowed for `member` (always, for a member without limits).
bool allows(const QString& member, double value);

} // namespace RecordValueRanges

} // namespace tirn

#include "core/ElapsedText.h"

#include <cmath>
#include <limits>

namespace tirn {

QString ElapsedText::format(double seconds)
{
    qint64 whole = 0;
    // A clock that went backwards or a value too large for a count must not reach the cast.
    if (std::isfinite(seconds) && seconds > 0)
        whole = seconds >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                      : qint64(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace tirn

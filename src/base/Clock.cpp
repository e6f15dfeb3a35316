#include "base/Clock.h"

#include <mutex>

namespace tirn {

namespace {
std::mutex& overrideMutex() { static std::mutex m; return m; }
std::function<QDateTime()>& overrideSource() { static std::function<QDateTime()> f; return f; }
}

QDateTime Clock::now()
{
    {
        std::lock_guard lock(overrideMutex());
        if (overrideSource())
            return overrideSource()().toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

double Clock::nowSince1970() { return now().toMSecsSinceEpoch() / 1000.0; }

void Clock::setOverride(std::function<QDateTime()> source)
{
    std::lock_guard lock(overrideMutex());
    overrideSource() = std::move(source);
}

void Clock::clearOverride() { setOverride({}); }

} // namespace tirn

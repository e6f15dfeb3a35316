#pragma once

#include <QDateTime>

#include <functional>

namespace tirn {

// Wall-clock time, replaceable by tests. Every "now" of the application comes from here.
class Clock {
public:
    static QDateTime now();       // UTC
    static double nowSince1970(); // seconds
    static void setOverride(std::function<QDateTime()> source);
    static void clearOverride();
    // Seconds between 1970 and the reference date 2001-01-01 00:00:00 UTC.
    static constexpr double referenceDateOffset = 978307200.0;
    // Dates as seconds since the reference date, the form of the documents the widgets share.
    static double secondsSinceReferenceDate(const QDateTime& date);
    static QDateTime dateFromReferenceSeconds(double seconds); // to the millisecond, UTC
};

} // namespace tirn

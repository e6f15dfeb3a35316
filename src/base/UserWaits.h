#pragma once

#include <QElapsedTimer>

namespace tirn {

// The time the program spends waiting on the user's answer to a question it put (whether a
// dictation may go to a vendor), kept apart from the time of the work around it: a dictation
// relaunched while its question stayed on screen for minutes took its vendor a few
// milliseconds, and its timings and the statistics say so. Time during which several
// questions wait at once counts once. Main thread only.
class UserWaits {
public:
    // The program waits on the user from its making to its end.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Like an elapsed timer started at its making, less the time spent waiting on the user
    // meanwhile.
    class Stopwatch {
    public:
        Stopwatch();
        double seconds() const;

    private:
        QElapsedTimer m_elapsed;
        qint64 m_waitedBefore = 0;
    };

    // Every wait so far, the one under way included, in nanoseconds.
    static qint64 waitedNanoseconds();
};

} // namespace tirn

#pragma once

#include <QString>

namespace tirn {

// The running time of a dictation as the screens show it: whole minutes and two-digit
// seconds, no hour field ("62:05" for 3725 s).
class ElapsedText {
public:
    // Seconds are truncated toward zero; a negative or non-finite value shows as "0:00".
    static QString format(double seconds);
};

} // namespace tirn

#pragma once

#include <cmath>

namespace tirn {

// The display level of the input, shared by both capture paths so that the overlay and the
// difficult-audio test read them alike: decibels floored at -50, then (10^(dB/20))^0.6.
// Silence shows 0.0316, -20 dB 0.251, 0 dB 1.0.
struct AudioLevel {
    static float fromDecibels(double dB)
    {
        if (!(dB > -50.0)) // NaN counts as the floor too
            dB = -50.0;
        return float(std::pow(std::pow(10.0, dB / 20.0), 0.6));
    }
    static float fromRms(double rms) { return fromDecibels(20.0 * std::log10(std::max(rms, 0.0000001))); }
};

} // namespace tirn

#pragma once

namespace tirn {

// Running mean and variance of the input level during one recording (Welford).
struct DictationLevelStats {
    int count = 0;
    double meanAcc = 0.0;
    double m2 = 0.0;

    void add(double sample)
    {
        ++count;
        const double delta = sample - meanAcc;
        meanAcc += delta / count;
        m2 += delta * (sample - meanAcc);
    }
    double mean() const { return meanAcc; }
    // Sample variance; meaningful from two samples on.
    double variance() const { return count > 1 ? m2 / (count - 1) : 0.0; }
    // Quiet, or loud and flat: such audio is rewritten even when the mode does not ask for it.
    bool isDifficult() const
    {
        if (count < 20)
            return false;
        return meanAcc < 0.09 || (variance() < 0.0008 && meanAcc > 0.22);
    }
};

} // namespace tirn

/*
 * Looks up a member's name in a fixed table of upper limits and tests values against the range
 * from 0 to that limit, both ends included.
 */
#include "model/RecordValueRanges.h"

#include <QHash>

namespace tirn::RecordValueRanges {

std::optional<std::pair<double, double>> allowed(const QString& member)
{
    // Built on the first call and only read afterwards, so concurrent callers need no lock of
    // their own. Names match exactly, including case.
    static const QHash<QString, double> limits = [] {
        QHash<QString, double> l;
        for (const char* key : {"aiFixCount", "storedWordCount", "storedCharCount", "fixCount", "wordCount", "count",
                                "words", "characters", "enhancedCount", "offlineCount", "sentToComputersCount",
                                "fallbackCount", "longestWords", "callCount"})
            l.insert(QString::fromLatin1(key), 1e12);
        for (const char* key : {"inputTokens", "outputTokens"})
            l.insert(QString::fromLatin1(key), 1e15);
        for (const char* key : {"duration", "transcriptionSeconds", "aiSeconds", "audioSeconds", "durationSeconds"})
            l.insert(QString::fromLatin1(key), 1e10);
        for (const char* key : {"costUSD", "transcriptionCostUSD", "aiCostUSD"})
            l.insert(QString::fromLatin1(key), 1e9);
        return l;
    }();
    const auto it = limits.constFind(member);
    if (it == limits.constEnd())
        return std::nullopt;
    return std::pair{0.0, *it};
}

bool allows(const QString& member, double value)
{
    // For costUSD the range is 0 to 1e9: 1e9 itself passes, -0.01 and infinity do not. A name
    // without an entry lets every value through.
    const auto range = allowed(member);
    // Written so that NaN is refused.
    return !range || (value >= range->first && value <= range->second);
}

} // namespace tirn::RecordValueRanges

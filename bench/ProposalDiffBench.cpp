// The word-level diff of a proposal at its limit: 6,000 tokens that all differ, the worst
// case of the shortest-edit-script search.
#include "ai/ProposalDiff.h"
#include "support/BenchStats.h"

#include <gtest/gtest.h>

namespace tirn {

TEST(ProposalDiffBench, SixThousandDifferentTokens)
{
    QStringList before;
    QStringList after;
    for (int i = 0; i < ProposalDiff::tokenLimit / 2; ++i) {
        before << QStringLiteral("avant%1").arg(i);
        after << QStringLiteral("après%1").arg(i);
    }
    const QString baseline = before.join(QLatin1Char(' '));
    const QString proposal = after.join(QLatin1Char(' '));
    qsizetype runs = 0;
    const bench::Samples times = bench::measure(bench::runCount(9), [&] {
        const auto diff = ProposalDiff::wordDiff(baseline, proposal);
        runs = diff ? diff->size() : -1;
    });
    bench::report(QStringLiteral("proposalDiff.6000differentTokens"), times);
    EXPECT_EQ(runs, 2 * ProposalDiff::tokenLimit - 1);
    EXPECT_LT(times.median(), 200.0);
}

} // namespace tirn

// The word-level diff of a proposal: tokens, the marked-up runs, the length cap, and an
// edit script as short as the longest common subsequence allows.
#include "ai/ProposalDiff.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace tirn {

namespace {

using Kind = ProposalDiff::Kind;

QString diffPlainText(const QList<ProposalDiff::Run>& runs)
{
    QString out;
    for (const auto& run : runs)
        out += run.text;
    return out;
}

// "word:kind" for each styled word, in order; plain spaces and breaks are left out.
QStringList diffMarkedWords(const QList<ProposalDiff::Run>& runs)
{
    QStringList out;
    for (const auto& run : runs) {
        if (run.kind == Kind::unchanged)
            continue;
        out << run.text + (run.kind == Kind::removed ? QStringLiteral(":-") : QStringLiteral(":+"));
    }
    return out;
}

int diffLcsLength(const QList<int>& a, const QList<int>& b)
{
    std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

} // namespace

TEST(ProposalDiffTest, TokensAreWordsAndLineBreaks)
{
    struct Case {
        QString text;
        QStringList tokens;
    };
    const Case cases[] = {
        {QStringLiteral("  un   deux\t trois "), {"un", "deux", "trois"}},
        {QStringLiteral("a\n\nb"), {"a", "\n", "\n", "b"}},
        {QStringLiteral("a\r\nb\rc"), {"a", "b", "c"}},
        {QStringLiteral("é\u00A0café\u2028x"), {"é", "café", "x"}},
        {QStringLiteral("\n"), {"\n"}},
        {QString(), {}},
        {QStringLiteral("e\u0301t\u00E9"), {QStringLiteral("e\u0301t\u00E9")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposalDiff::tokens(c.text), c.tokens) << c.text.toStdString();
}

TEST(ProposalDiffTest, RemovedWordsComeBeforeInsertedOnesWithSinglePlainSpaces)
{
    const auto runs = ProposalDiff::wordDiff(QStringLiteral("a b c"), QStringLiteral("a x c"));
    ASSERT_TRUE(runs);
    const QList<ProposalDiff::Run> expected = {{"a", Kind::unchanged}, {" ", Kind::unchanged}, {"b", Kind::removed},
                                               {" ", Kind::unchanged}, {"x", Kind::inserted},  {" ", Kind::unchanged},
                                               {"c", Kind::unchanged}};
    EXPECT_EQ(*runs, expected);
}

TEST(ProposalDiffTest, TableOfCases)
{
    struct Case {
        QString baseline;
        QString proposal;
        QString text;
        QStringList marked;
    };
    const Case cases[] = {
        // Spacing alone is no change, and the proposal's spacing is normalised.
        {"un deux", "un  deux", "un deux", {}},
        // A removed line break is dropped: the words stay on one line.
        {"a\nb", "a b", "a b", {}},
        // An added line break is plain, with no space after it.
        {"a b", "a\nb", "a\nb", {}},
        {"un\ndeux trois", "", "un deux trois", {"un:-", "deux:-", "trois:-"}},
        {"", "neuf", "neuf", {"neuf:+"}},
        {"a b c d", "a c d e", "a b c d e", {"b:-", "e:+"}},
        // Carriage-return lines become plain separators.
        {"a\r\nb", "a\r\nb\r\nc", "a b c", {"c:+"}},
    };
    for (const auto& c : cases) {
        const auto runs = ProposalDiff::wordDiff(c.baseline, c.proposal);
        ASSERT_TRUE(runs) << c.proposal.toStdString();
        EXPECT_EQ(diffPlainText(*runs), c.text) << c.baseline.toStdString() << " → " << c.proposal.toStdString();
        EXPECT_EQ(diffMarkedWords(*runs), c.marked) << c.baseline.toStdString() << " → " << c.proposal.toStdString();
        for (const auto& run : *runs) {
            if (run.text == QLatin1String(" ") || run.text == QLatin1String("\n")) {
                EXPECT_EQ(run.kind, Kind::unchanged);
            }
        }
    }
}

TEST(ProposalDiffTest, SixThousandTokensAreTheLimit)
{
    const auto words = [](int count, const QString& stem) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << stem + QString::number(i % 50);
        return out.join(QLatin1Char(' '));
    };
    EXPECT_TRUE(ProposalDiff::wordDiff(words(3000, "a"), words(3000, "b")));
    EXPECT_FALSE(ProposalDiff::wordDiff(words(3000, "a"), words(3001, "b")));
    EXPECT_FALSE(ProposalDiff::wordDiff(words(6001, "a"), QString()));
}

TEST(ProposalDiffTest, TheEditScriptIsAsShortAsPossible)
{
    QRandomGenerator random(36);
    for (int round = 0; round < 300; ++round) {
        QList<int> a, b;
        const int alphabet = 2 + int(random.bounded(5));
        for (int i = int(random.bounded(40)); i > 0; --i)
            a.append(int(random.bounded(alphabet)));
        for (int i = int(random.bounded(40)); i > 0; --i)
            b.append(int(random.bounded(alphabet)));
        const ProposalDiff::Script script = ProposalDiff::editScript(a, b);
        // The kept elements, read in order on both sides, are the same sequence.
        QList<int> keptA, keptB;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!script.removed[i])
                keptA.append(a[i]);
        for (qsizetype j = 0; j < b.size(); ++j)
            if (!script.inserted[j])
                keptB.append(b[j]);
        ASSERT_EQ(keptA, keptB) << "round " << round;
        ASSERT_EQ(keptA.size(), diffLcsLength(a, b)) << "round " << round;
    }
}

} // namespace tirn

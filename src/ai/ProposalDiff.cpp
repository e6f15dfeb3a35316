/*
 * Compares two texts word by word and lists the result as styled runs. wordDiff splits both texts
 * into tokens, numbers them, and has editScript flag the tokens removed from the old text and
 * inserted from the new one; it then walks both lists together and emits runs through appendToken.
 * LinearDiff finds the flags by splitting the ranges at a point on a shortest path and treating
 * each half in turn. A token without a flag is common to both texts, so both lists hold equally
 * many of these.
 */
#include "ai/ProposalDiff.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <vector>

namespace tirn {

namespace {

// Myers' middle-snake search over before[aLo, aHi) and after[bLo, bHi), recursing on both
// halves, so that only two diagonal vectors live at any time.
class LinearDiff {
public:
    LinearDiff(const QList<int>& a, const QList<int>& b, ProposalDiff::Script& script)
        : m_a(a), m_b(b), m_script(script)
    {
    }

    // Flags the differences between the two ranges and leaves common tokens untouched. Equal
    // tokens at both ends are trimmed first; if one side is then empty, what remains of the other
    // is purely inserted or removed.
    void run(qsizetype aLo, qsizetype aHi, qsizetype bLo, qsizetype bHi)
    {
        while (aLo < aHi && bLo < bHi && m_a[aLo] == m_b[bLo]) {
            ++aLo;
            ++bLo;
        }
        while (aLo < aHi && bLo < bHi && m_a[aHi - 1] == m_b[bHi - 1]) {
            --aHi;
            --bHi;
        }
        if (aLo == aHi) {
            for (qsizetype j = bLo; j < bHi; ++j)
                m_script.inserted[j] = true;
            return;
        }
        if (bLo == bHi) {
            for (qsizetype i = aLo; i < aHi; ++i)
                m_script.removed[i] = true;
            return;
        }
        qsizetype x = 0;
        qsizetype y = 0;
        // No meeting point means no common token, so both ranges are flagged whole. One word
        // against a different one ends here: n = m = 1 gives maxD = 1, and round 0 finds no
        // overlap.
        if (!middle(aLo, aHi, bLo, bHi, x, y)) {
            for (qsizetype i = aLo; i < aHi; ++i)
                m_script.removed[i] = true;
            for (qsizetype j = bLo; j < bHi; ++j)
                m_script.inserted[j] = true;
            return;
        }
        run(aLo, aLo + x, bLo, bLo + y);
        run(aLo + x, aHi, bLo + y, bHi);
    }

private:
    // The split point (offsets from aLo and bLo) on a shortest path; false when the ranges
    // share nothing.
    bool middle(qsizetype aLo, qsizetype aHi, qsizetype bLo, qsizetype bHi, qsizetype& splitX, qsizetype& splitY) const
    {
        const qsizetype n = aHi - aLo;
        const qsizetype m = bHi - bLo;
        // Replacing everything takes n + m edits, and the two searches share the work, so each
        // needs at most half of that, rounded up.
        const qsizetype maxD = (n + m + 1) / 2;
        const qsizetype offset = maxD;
        const qsizetype length = 2 * maxD + 2;
        // Each vector holds the furthest x reached on diagonal k = x - y, at index offset + k,
        // with -1 for a diagonal not yet reached. v1 runs from the start of the ranges and v2 from
        // their end, counting backwards.
        std::vector<qsizetype> v1(length, -1);
        std::vector<qsizetype> v2(length, -1);
        // Round 0 reads its start from diagonal 1, so this zero makes the path begin at x = 0.
        v1[offset + 1] = 0;
        v2[offset + 1] = 0;
        const qsizetype delta = n - m;
        // The length of a shortest script has the parity of n - m. When it is odd the paths first
        // meet in a forward step, otherwise in a backward one, so only that pass tests for it.
        const bool front = delta % 2 != 0;
        qsizetype k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (qsizetype d = 0; d < maxD; ++d) {
            for (qsizetype k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const qsizetype k1o = offset + k1;
                // Continues the further of two paths: from diagonal k + 1 by an insertion, which
                // keeps x, or from k - 1 by a removal, which adds one to x. At the outermost
                // diagonals only one neighbour can be used.
                qsizetype x1 = (k1 == -d || (k1 != d && v1[k1o - 1] < v1[k1o + 1])) ? v1[k1o + 1] : v1[k1o - 1] + 1;
                qsizetype y1 = x1 - k1;
                while (x1 < n && y1 < m && m_a[aLo + x1] == m_b[bLo + y1]) {
                    ++x1;
                    ++y1;
                }
                v1[k1o] = x1;
                // A path past the edge of the ranges cannot lead further, so later rounds skip the
                // diagonals on that side.
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    // The same diagonal as the backward search numbers it. The paths overlap once
                    // x1 and the backward x add up to at least n.
                    const qsizetype k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && v2[k2o] != -1 && x1 >= n - v2[k2o]) {
                        splitX = x1;
                        splitY = y1;
                        return true;
                    }
                }
            }
            for (qsizetype k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const qsizetype k2o = offset + k2;
                qsizetype x2 = (k2 == -d || (k2 != d && v2[k2o - 1] < v2[k2o + 1])) ? v2[k2o + 1] : v2[k2o - 1] + 1;
                qsizetype y2 = x2 - k2;
                while (x2 < n && y2 < m && m_a[aHi - x2 - 1] == m_b[bHi - y2 - 1]) {
                    ++x2;
                    ++y2;
                }
                v2[k2o] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const qsizetype k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && v1[k1o] != -1) {
                        const qsizetype x1 = v1[k1o];
                        const qsizetype y1 = offset + x1 - k1o;
                        // For 1 2 against 2 3, round 1 has x1 = 2 on forward diagonal 1 and x2 = 1
                        // on backward diagonal -1. As 2 >= 2 - 1, the split is (2, 1), and the
                        // halves then remove 1 and insert 3.
                        if (x1 >= n - x2) {
                            splitX = x1;
                            splitY = y1;
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    const QList<int>& m_a;
    const QList<int>& m_b;
    ProposalDiff::Script& m_script;
};

bool separatesDiffWords(const QString& grapheme)
{
    // A carriage return with its line feed is one grapheme: it separates without breaking.
    for (const QChar c : grapheme)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

QStringList ProposalDiff::tokens(const QString& text)
{
    QStringList out;
    QString word;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // Whole graphemes are taken, so a letter and its combining accent stay in one word.
        const QString grapheme = text.mid(start, end - start);
        start = end;
        if (grapheme == QLatin1String("\n")) {
            if (!word.isEmpty())
                out.append(std::exchange(word, QString()));
            out.append(grapheme);
        } else if (separatesDiffWords(grapheme)) {
            if (!word.isEmpty())
                out.append(std::exchange(word, QString()));
        } else {
            word += grapheme;
        }
    }
    if (!word.isEmpty())
        out.append(word);
    return out;
}

ProposalDiff::Script ProposalDiff::editScript(const QList<int>& before, const QList<int>& after)
{
    Script script;
    // Sized before the search, which sets flags by index and does not grow the lists.
    script.removed = QList<bool>(before.size(), false);
    script.inserted = QList<bool>(after.size(), false);
    LinearDiff(before, after, script).run(0, before.size(), 0, after.size());
    return script;
}

void ProposalDiff::appendToken(const QString& token, Kind kind, QList<Run>& result, bool& needsSpace)
{
    if (token == QLatin1String("\n")) {
        // The space state stays as it was: joining "a" and "b" from two lines into one gives "a",
        // a space, "b".
        if (kind == Kind::removed)
            return;
        result.append({token, Kind::unchanged});
        needsSpace = false;
        return;
    }
    if (needsSpace)
        result.append({QStringLiteral(" "), Kind::unchanged});
    result.append({token, kind});
    needsSpace = true;
}

std::optional<QList<ProposalDiff::Run>> ProposalDiff::wordDiff(const QString& baseline, const QString& proposal)
{
    const QStringList old = tokens(baseline);
    const QStringList now = tokens(proposal);
    // Exactly tokenLimit tokens are still compared; one more gives no diff.
    if (old.size() + now.size() > tokenLimit)
        return std::nullopt;
    // Tokens compared as numbers: the search compares the same pairs many times.
    QHash<QString, int> ids;
    // Both lists must go through the same table, so that equal words get equal numbers across the
    // two texts. Numbers follow first appearance, from 0.
    const auto numbered = [&ids](const QStringList& list) {
        QList<int> out;
        out.reserve(list.size());
        for (const QString& token : list) {
            auto it = ids.constFind(token);
            if (it == ids.cend())
                it = ids.insert(token, int(ids.size()));
            out.append(it.value());
        }
        return out;
    };
    const QList<int> a = numbered(old);
    const QList<int> b = numbered(now);
    const Script script = editScript(a, b);

    QList<Run> result;
    bool needsSpace = false;
    qsizetype i = 0;
    qsizetype j = 0;
    while (true) {
        // All pending removals come out before the next new word. "red car" against "blue car"
        // gives red removed, blue inserted and car unchanged, with a space run between them.
        while (i < old.size() && script.removed[i])
            appendToken(old[i++], Kind::removed, result, needsSpace);
        if (j < now.size() && script.inserted[j]) {
            appendToken(now[j++], Kind::inserted, result, needsSpace);
        } else if (i < old.size() && j < now.size()) {
            // Neither token is flagged here, so they are the same word and both positions advance.
            appendToken(now[j], Kind::unchanged, result, needsSpace);
            ++i;
            ++j;
        } else {
            break;
        }
    }
    return result;
}

} // namespace tirn

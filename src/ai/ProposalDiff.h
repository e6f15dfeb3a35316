#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tirn {

// The word-level changes of a proposed text against the text it would replace, as runs of
// text that a screen styles by kind. Pure functions, safe on any thread.
class ProposalDiff {
public:
    enum class Kind { unchanged, removed, inserted };
    // A run of the result. Separating spaces and line breaks are `unchanged` runs.
    struct Run {
        QString text;
        Kind kind = Kind::unchanged;
        bool operator==(const Run&) const = default;
    };

    // Beyond this many tokens in both texts together, no diff is offered.
    static constexpr qsizetype tokenLimit = 6000;

    // Words (runs of non-white characters) and line breaks ("\n", one token each); other
    // white space, a carriage return included, only separates words.
    static QStringList tokens(const QString& text);
    // The proposal rebuilt from its tokens with the baseline's removed words in front of
    // each insertion; nothing when the two texts hold more than `tokenLimit` tokens.
    static std::optional<QList<Run>> wordDiff(const QString& baseline, const QString& proposal);
    // Appends one token: words joined by one plain space, no space after a line break, a
    // removed line break dropped.
    static void appendToken(const QString& token, Kind kind, QList<Run>& result, bool& needsSpace);

    // The offsets that a shortest edit script removes from `before` and inserts from
    // `after`, in memory linear in the lengths.
    struct Script {
        QList<bool> removed;
        QList<bool> inserted;
    };
    static Script editScript(const QList<int>& before, const QList<int>& after);
};

} // namespace tirn

/*
 * Stores learning suggestions and turns the accepted style rules into a text block for the rewrite
 * prompt. Kind and status are kept as text, with a pair of functions converting each to and from
 * its enum; unknown text falls back to the same value a new row starts with. The block builder
 * filters, sorts and then formats, and leaves the suggestions unchanged.
 */
#include "model/LearningSuggestion.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"

#include <algorithm>

namespace tirn {

const RecordType& LearningSuggestion::recordType()
{
    static const RecordType type = RecordType::define<LearningSuggestion>(
        "LearningSuggestion",
        {
            column("id", &LearningSuggestion::id, ColumnOption::indexed),
            column("createdAt", &LearningSuggestion::createdAt),
            column("kindRaw", &LearningSuggestion::kindRaw),
            column("title", &LearningSuggestion::title),
            column("rationale", &LearningSuggestion::rationale),
            column("suggestedTerm", &LearningSuggestion::suggestedTerm),
            column("suggestedPronunciationsRaw", &LearningSuggestion::suggestedPronunciationsRaw),
            column("suggestedReplacement", &LearningSuggestion::suggestedReplacement),
            column("suggestedScopesRaw", &LearningSuggestion::suggestedScopesRaw),
            column("suggestedPromptText", &LearningSuggestion::suggestedPromptText),
            column("statusRaw", &LearningSuggestion::statusRaw),
            column("reviewedAt", &LearningSuggestion::reviewedAt),
            column("appliedToPresetID", &LearningSuggestion::appliedToPresetID),
            column("dedupSalt", &LearningSuggestion::dedupSalt),
        });
    return type;
}

// These strings are what the rows store, so changing one makes existing rows parse as the fallback
// kind.
QString LearningSuggestion::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::newEntry:
        return QStringLiteral("newEntry");
    case Kind::styleRule:
        return QStringLiteral("styleRule");
    case Kind::promptAdjustment:
        return QStringLiteral("promptAdjustment");
    }
    // Reached only when the value matches no enumerator, for instance after a cast from an
    // integer.
    return QStringLiteral("newEntry");
}

QString LearningSuggestion::rawValue(Status status)
{
    switch (status) {
    case Status::pending:
        return QStringLiteral("pending");
    case Status::accepted:
        return QStringLiteral("accepted");
    case Status::rejected:
        return QStringLiteral("rejected");
    }
    return QStringLiteral("pending");
}

LearningSuggestion::Kind LearningSuggestion::parseKind(const QString& raw)
{
    if (raw == QLatin1String("styleRule"))
        return Kind::styleRule;
    if (raw == QLatin1String("promptAdjustment"))
        return Kind::promptAdjustment;
    return Kind::newEntry;
}

// Matching is exact and case-sensitive: "Accepted" reads as pending, so a damaged status never
// counts as a decision.
LearningSuggestion::Status LearningSuggestion::parseStatus(const QString& raw)
{
    if (raw == QLatin1String("accepted"))
        return Status::accepted;
    if (raw == QLatin1String("rejected"))
        return Status::rejected;
    return Status::pending;
}

LearningSuggestion::LearningSuggestion()
    : id(RandomUuid::make()), createdAt(Clock::now()), dedupSalt(RandomUuid::make())
{
}

// The status is not a parameter: a new suggestion stays pending, with no review date and no
// preset, until those fields are set.
LearningSuggestion::LearningSuggestion(Kind k, const QString& t, const QString& r, const std::optional<QString>& term,
                                       const QStringList& pronunciations, const std::optional<QString>& replacement,
                                       qint64 scopes, const std::optional<QString>& promptText)
    : LearningSuggestion()
{
    kindRaw = rawValue(k);
    title = t;
    rationale = r;
    suggestedTerm = term;
    // The optional holds a value even for an empty list: it then contains an empty string, not an
    // absent one.
    suggestedPronunciationsRaw = pronunciations.join(u',');
    suggestedReplacement = replacement;
    suggestedScopesRaw = scopes;
    suggestedPromptText = promptText;
}

QString LearningSuggestion::learnedStyleBlock(const QList<const LearningSuggestion*>& suggestions)
{
    QList<const LearningSuggestion*> rules;
    for (const LearningSuggestion* s : suggestions) {
        // Null pointers are skipped. A rule with a preset id is left out because it is already
        // part of that preset and would otherwise be given twice.
        if (s && s->statusRaw == QLatin1String("accepted") && s->kindRaw == QLatin1String("styleRule")
            && !s->appliedToPresetID)
            rules.append(s);
    }
    // Stable, so rules with equal creation dates keep the order of the input list.
    std::stable_sort(rules.begin(), rules.end(), [](const LearningSuggestion* a, const LearningSuggestion* b) {
        return a->createdAt < b->createdAt;
    });

    QStringList lines;
    for (const LearningSuggestion* s : rules) {
        if (!s->suggestedPromptText)
            continue;
        // A rule whose text is absent or only whitespace adds no line, so an accepted rule can
        // still leave no trace in the block.
        const QString text = s->suggestedPromptText->trimmed();
        if (!text.isEmpty())
            lines.append(QStringLiteral("- ") + text);
    }
    // Without lines the header and closing tag are dropped too, so the caller can test for an
    // empty string.
    if (lines.isEmpty())
        return {};
    return QStringLiteral("<learned-style>\nApply these style preferences, learned from this user's past dictations:\n")
        + lines.join(u'\n') + QStringLiteral("\n</learned-style>");
}

QString LearningSuggestion::learnedStyleBlock(const QList<LearningSuggestion>& suggestions)
{
    // The pointers refer to the caller's list, which is not modified here and outlives the call,
    // so they stay valid.
    QList<const LearningSuggestion*> pointers;
    pointers.reserve(suggestions.size());
    for (const LearningSuggestion& s : suggestions)
        pointers.append(&s);
    return learnedStyleBlock(pointers);
}

} // namespace tirn

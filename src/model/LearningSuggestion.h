#pragma once

#include "model/RecordType.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tirn {

// Something learned from the user's corrections: a new dictionary entry, or a style rule
// for the language-model rewrite.
class LearningSuggestion : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    enum class Kind { newEntry, styleRule, promptAdjustment };
    enum class Status { pending, accepted, rejected };
    static QString rawValue(Kind kind);
    static QString rawValue(Status status);
    static Kind parseKind(const QString& raw);     // unknown: newEntry
    static Status parseStatus(const QString& raw); // unknown: pending

    LearningSuggestion(); // the store's defaults
    LearningSuggestion(Kind kind, const QString& title, const QString& rationale,
                       const std::optional<QString>& suggestedTerm, const QStringList& suggestedPronunciations,
                       const std::optional<QString>& suggestedReplacement, qint64 suggestedScopes,
                       const std::optional<QString>& suggestedPromptText);

    Kind kind() const { return parseKind(kindRaw); }
    Status status() const { return parseStatus(statusRaw); }

    // The "<learned-style>" block of the rewrite's system prompt: the accepted style rules
    // not folded into a preset, oldest first; empty when none has text.
    static QString learnedStyleBlock(const QList<const LearningSuggestion*>& suggestions);
    static QString learnedStyleBlock(const QList<LearningSuggestion>& suggestions);

    QUuid id;
    QDateTime createdAt;
    QString kindRaw = QStringLiteral("newEntry");
    QString title;
    QString rationale;
    std::optional<QString> suggestedTerm;
    std::optional<QString> suggestedPronunciationsRaw;
    std::optional<QString> suggestedReplacement;
    qint64 suggestedScopesRaw = 0;
    std::optional<QString> suggestedPromptText;
    QString statusRaw = QStringLiteral("pending");
    std::optional<QDateTime> reviewedAt;
    std::optional<QUuid> appliedToPresetID;
    QUuid dedupSalt;
};

} // namespace tirn

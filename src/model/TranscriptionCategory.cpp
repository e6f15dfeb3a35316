/*
 * Translates dictation categories between the enum, their raw strings, their labels and the free
 * wording of a language model. rawValue is the one table of strings, and both readers search it by
 * walking allCases, so a category must be in both to be recognised. fromModelOutput tries an exact
 * match first and then looks for a category inside a longer answer.
 */
#include "model/TranscriptionCategory.h"

#include "base/Localization.h"

namespace tirn::transcription_category {

// The order decides which category fromModelOutput picks when an answer names several.
const std::array<TranscriptionCategory, 6>& allCases()
{
    using C = TranscriptionCategory;
    static const std::array<C, 6> all = {C::aiPrompt, C::otherTask, C::workMessage,
                                         C::document, C::email,     C::personalMessage};
    return all;
}

// A string here must be lower case with underscores, because fromModelOutput brings its input to
// that form before comparing.
QString rawValue(TranscriptionCategory c)
{
    using C = TranscriptionCategory;
    switch (c) {
    case C::aiPrompt:
        return QStringLiteral("ai_prompt");
    case C::otherTask:
        return QStringLiteral("other_task");
    case C::workMessage:
        return QStringLiteral("work_message");
    case C::document:
        return QStringLiteral("document");
    case C::email:
        return QStringLiteral("email");
    case C::personalMessage:
        return QStringLiteral("personal_message");
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return {};
}

std::optional<TranscriptionCategory> fromRawValue(const QString& raw)
{
    for (TranscriptionCategory c : allCases())
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

QString displayName(TranscriptionCategory c)
{
    using C = TranscriptionCategory;
    switch (c) {
    case C::aiPrompt:
        return L("AI prompts");
    case C::otherTask:
        return L("Other tasks");
    case C::workMessage:
        return L("Work messages");
    case C::document:
        return L("Documents");
    case C::email:
        return L("Emails");
    case C::personalMessage:
        return L("Personal messages");
    }
    return {};
}

std::optional<TranscriptionCategory> fromModelOutput(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // "Work-Message" and "work message" both become "work_message" and match exactly.
    QString normalized = text->toLower();
    normalized.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
    if (const auto exact = fromRawValue(normalized))
        return exact;
    // Finds a name within a sentence: "Category: AI prompt." becomes "category:_ai_prompt." and
    // gives aiPrompt. The first hit in allCases order wins, not the first in the text, so "email
    // or document" gives document.
    for (TranscriptionCategory c : allCases())
        if (normalized.contains(rawValue(c)))
            return c;
    return std::nullopt;
}

} // namespace tirn::transcription_category

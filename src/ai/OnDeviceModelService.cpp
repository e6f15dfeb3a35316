/*
 * Answers chat turns with the system's own language model and turns its errors into failures with
 * a text to show. A request checks availability, flattens the turns into one prompt, awaits the
 * model and maps an error on the way out. The class holds no state, so each request asks the
 * current model for its availability again.
 */
#include "ai/OnDeviceModelService.h"

#include "base/APIError.h"
#include "base/Localization.h"

#include <QStringList>

namespace tirn {

std::optional<QString> OnDeviceModelService::availabilityMessage()
{
    switch (OnDeviceLanguageModel::current().availability()) {
    case OnDeviceAvailability::available:
        return std::nullopt;
    case OnDeviceAvailability::deviceNotEligible:
        return L("This device does not support Apple Intelligence.");
    case OnDeviceAvailability::appleIntelligenceNotEnabled:
        return L(
            "Apple Intelligence is turned off on this computer. Pick a cloud model for this feature in Settings → AI.");
    case OnDeviceAvailability::modelNotReady:
        return L("The on-device model is still downloading — try again soon.");
    // Leaves the switch for the general sentence below it.
    case OnDeviceAvailability::otherReason:
        break;
    }
    return L("Apple Intelligence is not available right now.");
}

Failure OnDeviceModelService::unavailableFailure()
{
    // Availability is read again here, after the check in respond. If the model became usable in
    // between there is no message, and the untranslated literal takes its place.
    return APIError::serverError(0, availabilityMessage().value_or(QStringLiteral("Apple Intelligence unavailable")));
}

Failure OnDeviceModelService::failure(const OnDeviceModelError& error)
{
    switch (error.kind) {
    case OnDeviceModelError::Kind::exceededContextWindowSize:
        return APIError::serverError(
            0,
            L("Too long for Apple Intelligence: the on-device model is limited to ≈4,000 tokens (prompt + text + "
              "reply) and Apple does not allow raising it. Shorten the prompt, or pick a cloud model for this "
              "feature in Settings → AI."));
    case OnDeviceModelError::Kind::generationFailed:
        return APIError::serverError(
            0, Localization::format(QStringLiteral("Apple Intelligence error: %@"), {error.description}));
    case OnDeviceModelError::Kind::other:
        break;
    }
    // The wrapped failure goes back as it came, with no text of this class around it.
    return error.other;
}

QString OnDeviceModelService::prompt(const QList<ChatMessage>& messages)
{
    QStringList parts;
    // A turn that is not the assistant's is labelled as the user's. "Hi" answered by "Hello" gives
    // "User: Hi", a blank line, "Assistant: Hello"; no turns give an empty prompt.
    for (const ChatMessage& m : messages)
        parts << (m.isAssistant() ? QStringLiteral("Assistant: ") : QStringLiteral("User: ")) + m.content;
    return parts.join(QStringLiteral("\n\n"));
}

QCoro::Task<Expected<QString, Failure>> OnDeviceModelService::respond(QList<ChatMessage> messages,
                                                                      std::optional<QString> system, int maxTokens)
{
    OnDeviceLanguageModel& model = OnDeviceLanguageModel::current();
    if (model.availability() != OnDeviceAvailability::available)
        co_return unexpected(unavailableFailure());
    // An absent system text reaches the model as an empty one.
    auto answer = co_await model.respond(system.value_or(QString()), prompt(messages), maxTokens);
    if (!answer)
        co_return unexpected(failure(answer.error()));
    co_return std::move(answer).value();
}

} // namespace tirn

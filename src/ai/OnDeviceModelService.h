#pragma once

#include "ai/ChatMessage.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "platform/OnDeviceLanguageModel.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// The provider `appleIntelligence`: requests answered by the system's own language model,
// with no network, key or cost. On Linux there is no such model, so it reports itself
// unavailable and every call fails before anything is generated.
class OnDeviceModelService {
public:
    // Nothing when the model can be used, else why not, in one sentence.
    static std::optional<QString> availabilityMessage();

    // One answer to the turns, in a session of its own. Fails with `serverError` of status 0
    // when the model is unavailable or generation fails; other failures pass unchanged.
    static QCoro::Task<Expected<QString, Failure>> respond(QList<ChatMessage> messages, std::optional<QString> system,
                                                           int maxTokens);

    // The turns as one prompt: "User: …" / "Assistant: …" separated by blank lines.
    static QString prompt(const QList<ChatMessage>& messages);

    // The failure a caller sees for an unavailable model.
    static Failure unavailableFailure();
    // The failure a caller sees for a generation error of the model.
    static Failure failure(const OnDeviceModelError& error);
};

} // namespace tirn

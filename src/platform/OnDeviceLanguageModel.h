#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Why the system's own language model cannot be used.
enum class OnDeviceAvailability {
    available,
    deviceNotEligible,
    appleIntelligenceNotEnabled,
    modelNotReady,
    otherReason
};

// A failure of an on-device generation: the model's own errors, told apart because the
// context-window one gets its own user text, and any other failure passed through.
struct OnDeviceModelError {
    enum class Kind { exceededContextWindowSize, generationFailed, other };
    Kind kind = Kind::generationFailed;
    QString description; // the generation error's own words
    Failure other;       // for `other`
};

// The operating system's language model. Every call runs in a session of its own that
// nothing outlives. Main thread only; generation suspends.
class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;

    virtual OnDeviceAvailability availability() const = 0;
    // A free-text answer; no limit when `maxResponseTokens` is absent.
    virtual QCoro::Task<Expected<QString, OnDeviceModelError>> respond(QString instructions, QString prompt,
                                                                       std::optional<int> maxResponseTokens) = 0;
    // Guided generation: content that follows `schema` (a JSON Schema object), which is also
    // shown to the model in the prompt.
    virtual QCoro::Task<Expected<QJsonValue, OnDeviceModelError>> generate(std::optional<QString> instructions,
                                                                           QString prompt, QJsonObject schema) = 0;

    // The model of this machine. Linux has none: the default reports itself unavailable.
    static OnDeviceLanguageModel& current();
    // Takes no ownership; nullptr restores the default.
    static void setCurrent(OnDeviceLanguageModel* model);
};

} // namespace tirn

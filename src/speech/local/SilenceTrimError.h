#pragma once

#include "base/Failure.h"

#include <QString>

namespace tirn {

// Failures around the silence trimmer. The trimmer absorbs its own; the dispatcher raises
// `noSpeechDetected` when the recording holds no speech at all.
class SilenceTrimError {
public:
    enum class Kind { noSpeechDetected, encodeFailed };
    static constexpr const char* domain = "SilenceTrimmer.TrimError";

    explicit SilenceTrimError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    // Empty for `encodeFailed`, which has no text of its own.
    QString errorDescription() const;
    Failure toFailure() const;
    static bool isTrimError(const Failure& failure);

private:
    Kind m_kind;
};

} // namespace tirn

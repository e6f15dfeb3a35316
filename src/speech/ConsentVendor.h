#pragma once

#include "model/AIProvider.h"
#include "model/TranscriptionProvider.h"

#include <QString>

#include <array>
#include <optional>

namespace tirn {

// The outside vendors that may receive dictation audio or text, each only after the user
// agreed once.
enum class ConsentVendor { anthropic, openai, google, groq, elevenlabs, deepgram, assemblyai, speechmatics };

namespace consent_vendor {
const std::array<ConsentVendor, 8>& allCases();
QString rawValue(ConsentVendor v);
std::optional<ConsentVendor> fromRawValue(const QString& raw); // exact, case-sensitive
QString displayName(ConsentVendor v);
QString sentDataDescription(ConsentVendor v);

// The vendor behind a speech engine or a language-model provider; none for those that stay
// on the machine.
std::optional<ConsentVendor> forTranscriptionProvider(TranscriptionProvider p);
std::optional<ConsentVendor> forAIProvider(AIProvider p);
} // namespace consent_vendor

} // namespace tirn

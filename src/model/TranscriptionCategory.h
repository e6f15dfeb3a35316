#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tirn {

// The six categories into which dictations are classified.
enum class TranscriptionCategory { aiPrompt, otherTask, workMessage, document, email, personalMessage };

namespace transcription_category {
const std::array<TranscriptionCategory, 6>& allCases();
QString rawValue(TranscriptionCategory c);
std::optional<TranscriptionCategory> fromRawValue(const QString& raw); // exact, case-sensitive
QString displayName(TranscriptionCategory c);
// A lenient reading of the category a language model names.
std::optional<TranscriptionCategory> fromModelOutput(const std::optional<QString>& text);
} // namespace transcription_category

} // namespace tirn

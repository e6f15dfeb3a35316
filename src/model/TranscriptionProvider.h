#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tirn {

// The speech-to-text engines and services. `whisperLocal` is stored as "whisperKit".
enum class TranscriptionProvider {
    groq,
    openai,
    apple,
    parakeet,
    whisperLocal,
    gemini,
    elevenlabs,
    deepgram,
    assemblyai,
    speechmatics
};

namespace transcription_provider {
const std::array<TranscriptionProvider, 10>& allCases();
QString rawValue(TranscriptionProvider p);
std::optional<TranscriptionProvider> fromRawValue(const QString& raw); // exact, case-sensitive
QString displayName(TranscriptionProvider p);
QStringList models(TranscriptionProvider p);
bool isOnDevice(TranscriptionProvider p);
} // namespace transcription_provider

} // namespace tirn

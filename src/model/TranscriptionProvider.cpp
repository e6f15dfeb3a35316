/*
 * Describes the speech-to-text providers: their raw strings, their labels, the models each offers
 * and whether they run on the device. Raw strings are the form that records keep, and fromRawValue
 * reads them back by trying rawValue on every entry of allCases. A new provider needs its place in
 * the enum, in allCases and in each switch, and in isOnDevice if it runs locally.
 */
#include "model/TranscriptionProvider.h"

#include "model/WhisperModel.h"

namespace tirn::transcription_provider {

// The array's size is written out by hand: a larger size without a new entry would fill the gap
// with the enum's zero value, a second groq. A provider left out of the list cannot be found by
// fromRawValue.
const std::array<TranscriptionProvider, 10>& allCases()
{
    using P = TranscriptionProvider;
    static const std::array<P, 10> all = {P::groq,   P::openai,     P::apple,    P::parakeet,   P::whisperLocal,
                                          P::gemini, P::elevenlabs, P::deepgram, P::assemblyai, P::speechmatics};
    return all;
}

QString rawValue(TranscriptionProvider p)
{
    using P = TranscriptionProvider;
    switch (p) {
    case P::groq:
        return QStringLiteral("groq");
    case P::openai:
        return QStringLiteral("openai");
    case P::apple:
        return QStringLiteral("apple");
    case P::parakeet:
        return QStringLiteral("parakeet");
    case P::whisperLocal:
        // The enumerator's own name is not accepted when reading: "whisperLocal" matches nothing,
        // and a mode holding it would fall back to groq.
        return QStringLiteral("whisperKit");
    case P::gemini:
        return QStringLiteral("gemini");
    case P::elevenlabs:
        return QStringLiteral("elevenlabs");
    case P::deepgram:
        return QStringLiteral("deepgram");
    case P::assemblyai:
        return QStringLiteral("assemblyai");
    case P::speechmatics:
        return QStringLiteral("speechmatics");
    }
    return {};
}

// An unknown or empty string gives nullopt and no default; the caller chooses the fallback, as
// TranscriptionMode does with groq.
std::optional<TranscriptionProvider> fromRawValue(const QString& raw)
{
    for (TranscriptionProvider p : allCases())
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

// These labels are fixed text that does not pass through L, unlike the category names. They are
// for showing only, since fromRawValue does not accept "OpenAI" for "openai".
QString displayName(TranscriptionProvider p)
{
    using P = TranscriptionProvider;
    switch (p) {
    case P::groq:
        return QStringLiteral("Groq");
    case P::openai:
        return QStringLiteral("OpenAI");
    // The system recogniser here is PocketSphinx; the stored raw value stays "apple".
    case P::apple:
        return QStringLiteral("Reconnaissance système (PocketSphinx)");
    case P::parakeet:
        return QStringLiteral("NVIDIA");
    case P::whisperLocal:
        return QStringLiteral("Whisper (local)");
    case P::gemini:
        return QStringLiteral("Google Gemini");
    case P::elevenlabs:
        return QStringLiteral("ElevenLabs");
    case P::deepgram:
        return QStringLiteral("Deepgram");
    case P::assemblyai:
        return QStringLiteral("AssemblyAI");
    case P::speechmatics:
        return QStringLiteral("Speechmatics");
    }
    return {};
}

// Builds a new list at each call, so a caller may change its copy freely. The identifiers must
// keep their exact spelling: TranscriptionMode's default model, "whisper-large-v3-turbo", is the
// first one listed for groq.
QStringList models(TranscriptionProvider p)
{
    using P = TranscriptionProvider;
    switch (p) {
    case P::groq:
        return {"whisper-large-v3-turbo", "whisper-large-v3"};
    case P::openai:
        return {"gpt-4o-transcribe", "gpt-4o-mini-transcribe", "whisper-1"};
    case P::apple:
        return {"apple-on-device"};
    case P::parakeet:
        return {"parakeet-tdt-0.6b-v3", "parakeet-unified-0.6b", "nemotron-latin-0.6b", "nemotron-multilingual-0.6b",
                "nemotron-en-0.6b"};
    // The braces give the local list its own scope; without them the later case labels would jump
    // past its initialisation, which C++ rejects.
    case P::whisperLocal: {
        QStringList variants;
        // The local variants come from the catalogue, in its order, so a model added there appears
        // here without a change.
        for (const WhisperModel& m : WhisperModel::catalogue())
            variants.append(m.variant);
        return variants;
    }
    case P::gemini:
        return {"gemini-2.5-flash", "gemini-3.5-flash"};
    case P::elevenlabs:
        return {"scribe_v2", "scribe_v2_realtime"};
    case P::deepgram:
        return {"nova-3", "nova-2", "whisper-large", "enhanced-general", "base-general"};
    case P::assemblyai:
        return {"universal-3-5-pro", "universal-2"};
    case P::speechmatics:
        return {"enhanced", "standard", "melia-1"};
    }
    return {};
}

// A provider not named here counts as remote. Unlike the switches above, nothing prompts the
// compiler to warn when a new local one is left out.
bool isOnDevice(TranscriptionProvider p)
{
    return p == TranscriptionProvider::apple || p == TranscriptionProvider::parakeet
        || p == TranscriptionProvider::whisperLocal;
}

} // namespace tirn::transcription_provider

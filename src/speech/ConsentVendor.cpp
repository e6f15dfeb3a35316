/*
 * Gives each consent vendor its identifier, its name and the French text saying what it receives,
 * and finds the vendor behind a speech engine or language-model provider. The texts sit in one
 * constant table indexed by the enum's integer value, so going from vendor to text is a direct
 * lookup, while going back from an identifier is a scan over allCases(). There is no changing
 * state; what holds the code together is that the table follows the order of the enum.
 */
#include "speech/ConsentVendor.h"

namespace tirn::consent_vendor {

namespace {

struct Row {
    const char* raw;
    const char* displayName;
    const char* sentData;
};

// Text-only for the language-model vendor, audio and text for those serving both speech
// and language models, audio for the speech-only ones.
constexpr Row rows[] = {
    {"anthropic", "Anthropic (Claude)", "le texte de tes dictées"},
    {"openai", "OpenAI", "l'audio de tes dictées et leur texte"},
    {"google", "Google (Gemini)", "l'audio de tes dictées et leur texte"},
    {"groq", "Groq", "l'audio de tes dictées et leur texte"},
    {"elevenlabs", "ElevenLabs", "l'audio de tes dictées"},
    {"deepgram", "Deepgram", "l'audio de tes dictées"},
    {"assemblyai", "AssemblyAI", "l'audio de tes dictées"},
    {"speechmatics", "Speechmatics", "l'audio de tes dictées"},
};

const Row& row(ConsentVendor v)
{
    // The index is not range-checked, so rows must keep the declaration order of ConsentVendor:
    // google has the value 2 and picks the third row. A vendor inserted in the enum alone would
    // shift the later ones onto the wrong texts.
    return rows[int(v)];
}

} // namespace

const std::array<ConsentVendor, 8>& allCases()
{
    // A vendor left out of this list could not be found by fromRawValue().
    static const std::array<ConsentVendor, 8> all = {
        ConsentVendor::anthropic,  ConsentVendor::openai,   ConsentVendor::google,     ConsentVendor::groq,
        ConsentVendor::elevenlabs, ConsentVendor::deepgram, ConsentVendor::assemblyai, ConsentVendor::speechmatics};
    return all;
}

QString rawValue(ConsentVendor v)
{
    return QString::fromLatin1(row(v).raw);
}

std::optional<ConsentVendor> fromRawValue(const QString& raw)
{
    for (ConsentVendor v : allCases())
        if (raw == QLatin1String(row(v).raw))
            return v;
    return std::nullopt;
}

QString displayName(ConsentVendor v)
{
    return QString::fromUtf8(row(v).displayName);
}
QString sentDataDescription(ConsentVendor v)
{
    return QString::fromUtf8(row(v).sentData);
}

std::optional<ConsentVendor> forTranscriptionProvider(TranscriptionProvider p)
{
    switch (p) {
    case TranscriptionProvider::groq:
        return ConsentVendor::groq;
    case TranscriptionProvider::openai:
        return ConsentVendor::openai;
    case TranscriptionProvider::apple:
    case TranscriptionProvider::parakeet:
    case TranscriptionProvider::whisperLocal:
        return std::nullopt;
    case TranscriptionProvider::gemini:
        return ConsentVendor::google;
    case TranscriptionProvider::elevenlabs:
        return ConsentVendor::elevenlabs;
    case TranscriptionProvider::deepgram:
        return ConsentVendor::deepgram;
    case TranscriptionProvider::assemblyai:
        return ConsentVendor::assemblyai;
    case TranscriptionProvider::speechmatics:
        return ConsentVendor::speechmatics;
    }
    // The switch has no default label, so compilers can warn about an enumerator without a case.
    // Such a value would end here and count as having no vendor.
    return std::nullopt;
}

std::optional<ConsentVendor> forAIProvider(AIProvider p)
{
    switch (p) {
    case AIProvider::claude:
        return ConsentVendor::anthropic;
    case AIProvider::openai:
        return ConsentVendor::openai;
    case AIProvider::gemini:
        return ConsentVendor::google;
    case AIProvider::groq:
        return ConsentVendor::groq;
    case AIProvider::appleIntelligence:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tirn::consent_vendor

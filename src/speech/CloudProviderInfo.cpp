/*
 * Builds the fixed table of cloud services offered in the settings and hashes its rows. Plain
 * literals go through a small helper into rows, the finished list is kept in a static, and callers
 * share it by const reference. Either model list of a row may be empty: Anthropic has no
 * transcription models, while ElevenLabs, Deepgram, AssemblyAI and Speechmatics have no language
 * models. Code that picks a default model from a row must therefore allow for an empty list.
 */
#include "speech/CloudProviderInfo.h"

#include <QHashFunctions>

namespace tirn {

namespace {

// The braces fill the struct by position, so the order here must follow the order of its fields.
// Several neighbours share a type (three strings, two lists): swapping them would still compile
// and would show the wrong text.
CloudProviderInfo row(const char* id, const char* name, const char* icon, KeychainKey key, const char* console,
                      QStringList transcription, QStringList ai)
{
    return CloudProviderInfo{QString::fromUtf8(id),
                             QString::fromUtf8(name),
                             QString::fromUtf8(icon),
                             key,
                             QUrl(QString::fromUtf8(console)),
                             std::move(transcription),
                             std::move(ai)};
}

QList<CloudProviderInfo> buildCatalogue()
{
    using K = KeychainKey;
    using Models = QStringList;
    // The two lists of a row are independent, and a model that serves both purposes stands in
    // both, as "gemini-2.5-flash" does for Gemini.
    return {
        row("groq", "Groq", "bolt.fill", K::groqAPIKey, "https://console.groq.com/keys",
            Models{"whisper-large-v3-turbo", "whisper-large-v3"},
            Models{"openai/gpt-oss-120b", "openai/gpt-oss-20b", "qwen/qwen3.6-27b"}),
        row("openai", "OpenAI", "sparkles", K::openAIAPIKey, "https://platform.openai.com/api-keys",
            Models{"gpt-4o-transcribe", "gpt-4o-mini-transcribe", "whisper-1"},
            Models{"gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5", "gpt-5.5-pro", "gpt-5.4", "gpt-5.4-mini",
                   "gpt-5.4-nano", "gpt-5", "gpt-5-mini", "gpt-5-nano"}),
        row("anthropic", "Anthropic", "brain.head.profile", K::anthropicAPIKey,
            "https://console.anthropic.com/settings/keys", Models{},
            Models{"claude-fable-5", "claude-opus-5", "claude-opus-4-8", "claude-opus-4-7", "claude-sonnet-5",
                   "claude-sonnet-4-6", "claude-haiku-4-5"}),
        row("gemini", "Google Gemini", "g.circle.fill", K::geminiAPIKey, "https://aistudio.google.com/app/apikey",
            Models{"gemini-2.5-flash", "gemini-3.5-flash"},
            Models{"gemini-3.6-flash", "gemini-3.1-pro-preview", "gemini-3.5-flash", "gemini-3.5-flash-lite",
                   "gemini-2.5-pro", "gemini-2.5-flash", "gemini-2.5-flash-lite", "gemma-4-31b-it",
                   "gemma-4-26b-a4b-it"}),
        row("elevenlabs", "ElevenLabs", "waveform.circle.fill", K::elevenLabsAPIKey,
            "https://elevenlabs.io/app/settings/api-keys", Models{"scribe_v2", "scribe_v2_realtime"}, Models{}),
        row("deepgram", "Deepgram", "d.circle.fill", K::deepgramAPIKey, "https://console.deepgram.com/",
            Models{"nova-3", "nova-2", "whisper-large", "enhanced-general", "base-general"}, Models{}),
        row("assemblyai", "AssemblyAI", "a.circle.fill", K::assemblyAIAPIKey, "https://www.assemblyai.com/app/api-keys",
            Models{"universal-3-5-pro", "universal-2"}, Models{}),
        row("speechmatics", "Speechmatics", "s.circle.fill", K::speechmaticsAPIKey,
            "https://portal.speechmatics.com/settings/api-keys", Models{"enhanced", "standard", "melia-1"}, Models{}),
    };
}

} // namespace

const QList<CloudProviderInfo>& CloudProviderInfo::all()
{
    // The language runs this initialiser once, at the first call, even if several threads arrive
    // together. The reference stays valid until the statics are destroyed at exit.
    static const QList<CloudProviderInfo> catalogue = buildCatalogue();
    return catalogue;
}

size_t qHash(const CloudProviderInfo& info, size_t seed)
{
    // Covers the same seven fields as the defaulted comparison, so equal rows hash alike. A field
    // added to the struct joins the comparison by itself but has to be added here by hand; leaving
    // it out costs only extra collisions.
    return qHashMulti(seed, info.id, info.displayName, info.icon, info.keychainKey, info.consoleURL,
                      info.transcriptionModels, info.aiModels);
}

} // namespace tirn

/*
 * Pins the strings and lookups behind the provider, model and category enumerations, then the
 * running statistics of dictation levels. Raw values are matched exactly and must survive a round
 * trip, while a category read from a model's output is matched loosely. Lookups that find nothing
 * return an empty optional; a model label falls back to the id itself.
 */
#include "model/AIProvider.h"
#include "model/DictationLevelStats.h"
#include "model/TranscriptionCategory.h"
#include "model/TranscriptionProvider.h"

#include <gtest/gtest.h>

using namespace tirn;

TEST(TranscriptionProviderTest, RawValuesRoundTripExactly)
{
    // A raw value can differ from its enumerator: whisperLocal is written as whisperKit, so
    // renaming the enumerator must leave this string alone.
    const std::pair<TranscriptionProvider, const char*> table[] = {
        {TranscriptionProvider::groq, "groq"},
        {TranscriptionProvider::openai, "openai"},
        {TranscriptionProvider::apple, "apple"},
        {TranscriptionProvider::parakeet, "parakeet"},
        {TranscriptionProvider::whisperLocal, "whisperKit"},
        {TranscriptionProvider::gemini, "gemini"},
        {TranscriptionProvider::elevenlabs, "elevenlabs"},
        {TranscriptionProvider::deepgram, "deepgram"},
        {TranscriptionProvider::assemblyai, "assemblyai"},
        {TranscriptionProvider::speechmatics, "speechmatics"},
    };
    for (const auto& [p, raw] : table) {
        EXPECT_EQ(transcription_provider::rawValue(p), QString::fromLatin1(raw));
        EXPECT_EQ(transcription_provider::fromRawValue(QString::fromLatin1(raw)), p);
    }
    // An enumerator's name, another case, an empty string and a leading space are all refused.
    for (const char* bad : {"whisperLocal", "Groq", "OPENAI", "", " groq"})
        EXPECT_FALSE(transcription_provider::fromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(transcription_provider::models(TranscriptionProvider::whisperLocal),
              QStringList({"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small",
                           "openai_whisper-large-v3-v20240930_626MB", "openai_whisper-large-v3"}));
    int onDevice = 0;
    // The bool counts as 0 or 1, so a provider newly reported as on-device changes the total.
    for (auto p : transcription_provider::allCases())
        onDevice += transcription_provider::isOnDevice(p);
    EXPECT_EQ(onDevice, 3);
    EXPECT_TRUE(transcription_provider::isOnDevice(TranscriptionProvider::whisperLocal));
    EXPECT_EQ(transcription_provider::displayName(TranscriptionProvider::parakeet), QStringLiteral("NVIDIA"));
    EXPECT_EQ(transcription_provider::displayName(TranscriptionProvider::apple),
              QStringLiteral("Reconnaissance système (PocketSphinx)"));
}

TEST(AIProviderTest, DefaultsAreAmongTheModelsAndRawValuesAreExact)
{
    for (AIProvider p : ai_provider::allCases()) {
        // Changing a provider's default means keeping it in that provider's model list too.
        EXPECT_TRUE(ai_provider::models(p).contains(ai_provider::defaultModel(p)));
        EXPECT_EQ(ai_provider::fromRawValue(ai_provider::rawValue(p)), p);
    }
    EXPECT_FALSE(ai_provider::fromRawValue(QStringLiteral("Claude")).has_value());
    EXPECT_EQ(ai_provider::defaultModel(AIProvider::groq), QStringLiteral("openai/gpt-oss-20b"));
    EXPECT_EQ(ai_provider::displayName(AIProvider::gemini), QStringLiteral("Google"));
}

TEST(ModelDisplayNameTest, Labels)
{
    const std::pair<const char*, const char*> table[] = {
        {"claude-haiku-4-5", "Claude Haiku 4.5"},
        {"gpt-5.4-mini", "GPT-5.4 mini"},
        {"gpt-4o", "GPT-4o (ancien)"},
        {"gemini-2.0-flash", "Gemini 2.0 Flash (retiré)"},
        {"gemma-4-26b-a4b-it", "Gemma 4 26B (MoE)"},
        {"qwen/qwen3.6-27b", "Qwen3.6 27B"},
        {"unknown-model", "unknown-model"},
        {"", ""},
    };
    for (const auto& [id, label] : table)
        EXPECT_EQ(modelDisplayName(QString::fromUtf8(id)), QString::fromUtf8(label)) << id;
}

TEST(TranscriptionCategoryTest, ReadsModelOutputLeniently)
{
    using C = TranscriptionCategory;
    // Case, spaces and hyphens do not matter in "Work Message" and "work-message", yet "E-mail" is
    // not read as email. Where a text names two categories, the earlier word does not win:
    // document beats email, and email beats personal message.
    const std::pair<std::optional<QString>, std::optional<C>> table[] = {
        {QStringLiteral("Work Message"), C::workMessage},
        {QStringLiteral("work-message"), C::workMessage},
        {QStringLiteral("E-mail"), std::nullopt},
        {QStringLiteral("email about a document"), C::document},
        {QStringLiteral("personal_message_email"), C::email},
        {QStringLiteral("ai_prompt"), C::aiPrompt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : table)
        EXPECT_EQ(transcription_category::fromModelOutput(text), expected) << text.value_or("<absent>").toStdString();
    // Unlike the lenient reader above, the raw value lookup refuses another case.
    EXPECT_FALSE(transcription_category::fromRawValue(QStringLiteral("EMAIL")).has_value());
    EXPECT_EQ(transcription_category::fromRawValue(QStringLiteral("personal_message")), C::personalMessage);
}

TEST(DictationLevelStatsTest, WelfordMeanAndVariance)
{
    DictationLevelStats s;
    s.add(0.1);
    // One sample lies on its own mean, so the sum of squared deviations is exactly zero and needs
    // no tolerance.
    EXPECT_EQ(s.m2, 0.0);
    s.add(0.3);
    EXPECT_EQ(s.count, 2);
    // The second sample moves the mean from 0.1 to 0.2 and adds (0.3 - 0.1) * (0.3 - 0.2) = 0.02
    // to m2. The variance divides by count - 1 = 1, so it equals m2; dividing by count would give
    // 0.01.
    EXPECT_NEAR(s.mean(), 0.2, 1e-12);
    EXPECT_NEAR(s.m2, 0.02, 1e-12);
    EXPECT_NEAR(s.variance(), 0.02, 1e-12);
}

/*
 * Checks which provider and model AIModelResolver picks from the stored defaults and from a mode's
 * overrides. Three tables cover the choice for a feature, for a transcription mode and for the
 * selection transform. Each row first resets the defaults through apply(), then stores its own
 * settings, asks the resolver and compares, with the row's label printed on a mismatch. The
 * defaults are shared by all rows, so that reset is what keeps a row independent of the ones
 * before it.
 */
#include "ai/AIModelResolver.h"

#include "core/SharedDefaults.h"
#include "model/TranscriptionMode.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

using Settings = std::vector<std::pair<SharedDefaultsKey, QString>>;

// Clears the global pair and the pairs of six features before storing the row's values, since a
// key left from an earlier row would change the result. The two selection transform keys are not
// in this list; the test that uses them clears them itself.
void apply(const Settings& settings)
{
    for (auto key : {SharedDefaultsKey::globalAIProviderRaw, SharedDefaultsKey::globalAIModel,
                     SharedDefaultsKey::aiPostProcessProviderRaw, SharedDefaultsKey::aiPostProcessModel,
                     SharedDefaultsKey::aiNotesProviderRaw, SharedDefaultsKey::aiNotesModel,
                     SharedDefaultsKey::aiLearningProviderRaw, SharedDefaultsKey::aiLearningModel,
                     SharedDefaultsKey::aiCategorizationProviderRaw, SharedDefaultsKey::aiCategorizationModel,
                     SharedDefaultsKey::aiPromptBuilderProviderRaw, SharedDefaultsKey::aiPromptBuilderModel,
                     SharedDefaultsKey::aiModeIconProviderRaw, SharedDefaultsKey::aiModeIconModel})
        SharedDefaults::setString(std::nullopt, key);
    for (const auto& [key, value] : settings)
        SharedDefaults::setString(value, key);
}

// The feature's own provider comes first, then the global one, then claude. A feature's model
// counts only if its provider offers it: "groq" with "gpt-5.4" gives groq's default,
// "openai/gpt-oss-20b". The global model is taken as stored, so "my-own-model" passes unchanged,
// and only an empty or missing one gives the provider's default.
TEST(AIModelResolver, FeatureAndGlobalChoice)
{
    using K = SharedDefaultsKey;
    const struct {
        const char* label;
        // An invalid provider voids its whole pair: "mistral" with "gpt-5.4" for notes leads to
        // the global gemini and "gemini-2.5-pro". Names are matched by case, so a global "Claude"
        // counts as invalid; that row expects the same result as nothing stored.
        Settings settings;
        AIFeature feature;
        AIProvider provider;
        // Never borrowed from another level: a feature provider "claude" without a model expects
        // "claude-haiku-4-5" although the global model is "gpt-5".
        QString model;
    } cases[] = {
        {"nothing stored", {}, AIFeature::postProcess, AIProvider::claude, "claude-haiku-4-5"},
        {"global gemini",
         {{K::globalAIProviderRaw, "gemini"}},
         AIFeature::notes,
         AIProvider::gemini,
         "gemini-2.5-flash"},
        {"global model taken as stored",
         {{K::globalAIProviderRaw, "openai"}, {K::globalAIModel, "my-own-model"}},
         AIFeature::learning,
         AIProvider::openai,
         "my-own-model"},
        {"empty global model",
         {{K::globalAIProviderRaw, "groq"}, {K::globalAIModel, ""}},
         AIFeature::postProcess,
         AIProvider::groq,
         "openai/gpt-oss-20b"},
        {"invalid global provider",
         {{K::globalAIProviderRaw, "Claude"}},
         AIFeature::postProcess,
         AIProvider::claude,
         "claude-haiku-4-5"},
        {"categorisation model not offered",
         {{K::aiCategorizationProviderRaw, "groq"}, {K::aiCategorizationModel, "gpt-5.4"}},
         AIFeature::categorization,
         AIProvider::groq,
         "openai/gpt-oss-20b"},
        {"learning on device, empty model",
         {{K::aiLearningProviderRaw, "appleIntelligence"}, {K::aiLearningModel, ""}},
         AIFeature::learning,
         AIProvider::appleIntelligence,
         "apple-on-device"},
        {"feature provider not a provider",
         {{K::aiNotesProviderRaw, "mistral"},
          {K::aiNotesModel, "gpt-5.4"},
          {K::globalAIProviderRaw, "gemini"},
          {K::globalAIModel, "gemini-2.5-pro"}},
         AIFeature::notes,
         AIProvider::gemini,
         "gemini-2.5-pro"},
        {"feature model offered",
         {{K::aiPostProcessProviderRaw, "openai"}, {K::aiPostProcessModel, "gpt-5.4"}, {K::globalAIModel, "ignored"}},
         AIFeature::postProcess,
         AIProvider::openai,
         "gpt-5.4"},
        {"feature provider without model ignores the global model",
         {{K::aiPromptBuilderProviderRaw, "claude"}, {K::globalAIModel, "gpt-5"}},
         AIFeature::promptBuilder,
         AIProvider::claude,
         "claude-haiku-4-5"},
        {"mode icon keys",
         {{K::aiModeIconProviderRaw, "gemini"}, {K::aiModeIconModel, "gemini-2.5-pro"}},
         AIFeature::modeIcon,
         AIProvider::gemini,
         "gemini-2.5-pro"},
        {"another feature's keys do not apply",
         {{K::aiNotesProviderRaw, "openai"}},
         AIFeature::postProcess,
         AIProvider::claude,
         "claude-haiku-4-5"},
    };
    for (const auto& c : cases) {
        apply(c.settings);
        // Provider and model come from separate calls, so both are checked: the two must settle on
        // the same level for the pair to fit.
        EXPECT_EQ(AIModelResolver::provider(c.feature), c.provider) << c.label;
        EXPECT_EQ(AIModelResolver::model(c.feature), c.model) << c.label;
    }
}

// A valid override on the mode beats the stored settings: the on-device override wins over a
// post-processing provider of "gemini". Without one, the mode follows the post-processing setting,
// then the global one, then claude.
TEST(AIModelResolver, EffectiveChoiceOfAMode)
{
    using K = SharedDefaultsKey;
    // Stands for an override that was never set; the empty string is a different value and has a
    // row of its own, with the same expected default.
    const std::optional<QString> none;
    const struct {
        const char* label;
        Settings settings;
        std::optional<QString> overrideProvider;
        // Used only if the override's provider offers it: with "openai", "gpt-5.4" is kept, while
        // "claude-haiku-4-5" and "gpt-4o" both give "gpt-5.4-mini". An invalid provider such as
        // "OpenAI" discards this model too, so that row ends at the global groq and its default.
        std::optional<QString> overrideModel;
        // "claude" in every row but the last, where "gemini" must leave the result at claude.
        QString aiProviderRaw;
        AIProvider provider;
        QString model;
    } cases[] = {
        {"override with offered model",
         {},
         QString("openai"),
         QString("gpt-5.4"),
         "claude",
         AIProvider::openai,
         "gpt-5.4"},
        {"override without model", {}, QString("openai"), none, "claude", AIProvider::openai, "gpt-5.4-mini"},
        {"override with empty model", {}, QString("openai"), QString(""), "claude", AIProvider::openai, "gpt-5.4-mini"},
        {"override with another vendor's model",
         {},
         QString("openai"),
         QString("claude-haiku-4-5"),
         "claude",
         AIProvider::openai,
         "gpt-5.4-mini"},
        {"override with unknown model",
         {},
         QString("openai"),
         QString("gpt-4o"),
         "claude",
         AIProvider::openai,
         "gpt-5.4-mini"},
        {"on-device override",
         {{K::aiPostProcessProviderRaw, "gemini"}},
         QString("appleIntelligence"),
         QString("whatever"),
         "claude",
         AIProvider::appleIntelligence,
         "apple-on-device"},
        {"invalid override behaves as none",
         {{K::globalAIProviderRaw, "groq"}},
         QString("OpenAI"),
         QString("gpt-5.4"),
         "claude",
         AIProvider::groq,
         "openai/gpt-oss-20b"},
        {"no override, no settings", {}, none, none, "claude", AIProvider::claude, "claude-haiku-4-5"},
        {"no override, global groq",
         {{K::globalAIProviderRaw, "groq"}},
         none,
         none,
         "claude",
         AIProvider::groq,
         "openai/gpt-oss-20b"},
        {"no override, global groq and global model",
         {{K::globalAIProviderRaw, "groq"}, {K::globalAIModel, "qwen/qwen3.6-27b"}},
         none,
         none,
         "claude",
         AIProvider::groq,
         "qwen/qwen3.6-27b"},
        {"post-processing setting wins over global",
         {{K::aiPostProcessProviderRaw, "gemini"}, {K::globalAIProviderRaw, "groq"}},
         none,
         none,
         "claude",
         AIProvider::gemini,
         "gemini-2.5-flash"},
        {"the mode's own provider field is never read",
         {},
         none,
         none,
         "gemini",
         AIProvider::claude,
         "claude-haiku-4-5"},
    };
    for (const auto& c : cases) {
        apply(c.settings);
        // A new mode for each row, so no override carries over from the previous one.
        TranscriptionMode mode(QStringLiteral("Normal"));
        mode.aiOverrideProviderRaw = c.overrideProvider;
        mode.aiOverrideModel = c.overrideModel;
        mode.aiProviderRaw = c.aiProviderRaw;
        EXPECT_EQ(AIModelResolver::provider(mode), c.provider) << c.label;
        EXPECT_EQ(AIModelResolver::model(mode), c.model) << c.label;
    }
}

} // namespace

namespace {

// The transform's own pair counts only as a whole, with a valid provider and a non-empty model.
// Its model is not compared with what the provider offers: "openai" with "my-model" is returned as
// stored. If either half fails, the choice falls to the mode passed in.
TEST(AIModelResolver, SelectionTransformChoice)
{
    using K = SharedDefaultsKey;
    // The overrides name gemini while the rows' own pairs name openai, so the result shows which
    // of the two sources was used.
    TranscriptionMode mode(QStringLiteral("Courriel"));
    mode.aiOverrideProviderRaw = QStringLiteral("gemini");
    mode.aiOverrideModel = QStringLiteral("gemini-2.5-pro");
    const struct {
        const char* label;
        Settings settings;
        // False passes a null mode to the resolver, the case of no active mode.
        bool withMode;
        AIProvider provider;
        QString model;
    } cases[] = {
        {"own pair, model taken as stored",
         {{K::aiSelectionTransformProviderRaw, "openai"}, {K::aiSelectionTransformModel, "my-model"}},
         true,
         AIProvider::openai,
         "my-model"},
        {"own provider with an empty model: the mode's choice",
         {{K::aiSelectionTransformProviderRaw, "openai"}, {K::aiSelectionTransformModel, ""}},
         true,
         AIProvider::gemini,
         "gemini-2.5-pro"},
        {"own model without a valid provider: the mode's choice",
         {{K::aiSelectionTransformProviderRaw, "OpenAI"}, {K::aiSelectionTransformModel, "gpt-5"}},
         true,
         AIProvider::gemini,
         "gemini-2.5-pro"},
        {"no active mode: claude with the post-processing model",
         {{K::aiPostProcessProviderRaw, "groq"}},
         false,
         AIProvider::claude,
         "openai/gpt-oss-20b"},
        {"nothing at all", {}, false, AIProvider::claude, "claude-haiku-4-5"},
    };
    for (const auto& c : cases) {
        apply(c.settings);
        // apply() has just stored the row's settings but does not clear these two keys, so a value
        // from an earlier row could remain. Both are removed here, which also removes what this
        // row stored in them, and the loop below therefore writes the settings again.
        SharedDefaults::setString(std::nullopt, K::aiSelectionTransformProviderRaw);
        SharedDefaults::setString(std::nullopt, K::aiSelectionTransformModel);
        for (const auto& [key, value] : c.settings)
            SharedDefaults::setString(value, key);
        // Unlike the calls in the other tests, this one returns provider and model together.
        const auto [provider, model] = AIModelResolver::selectionTransform(c.withMode ? &mode : nullptr);
        EXPECT_EQ(provider, c.provider) << c.label;
        EXPECT_EQ(model, c.model) << c.label;
    }
}

} // namespace

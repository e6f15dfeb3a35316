/*
 * Finds a provider and a model by going from the most specific setting to the most general: the
 * mode's or the feature's own, then the global ones, then a fixed default. The provider and the
 * model come from separate calls that each read the settings, so both must decide alike whether a
 * specific provider applies. A change to one chain needs its match in the other, or a model could
 * be paired with another provider.
 */
#include "ai/AIModelResolver.h"

#include "core/SharedDefaults.h"
#include "model/TranscriptionMode.h"

namespace tirn {

namespace {
// An unset key and a text that names no provider both give nothing, so one fallback in the caller
// covers the two.
std::optional<AIProvider> storedProvider(SharedDefaultsKey key)
{
    const auto raw = SharedDefaults::string(key);
    return raw ? ai_provider::fromRawValue(*raw) : std::nullopt;
}
} // namespace

AIProvider AIModelResolver::provider(AIFeature feature)
{
    if (auto own = storedProvider(ai_feature::providerKey(feature)))
        return *own;
    return storedProvider(SharedDefaultsKey::globalAIProviderRaw).value_or(AIProvider::claude);
}

QString AIModelResolver::model(AIFeature feature)
{
    // `provider(feature)` would not do here: it has already fallen back to the global provider,
    // and the model depends on whether the feature has one of its own.
    const auto own = storedProvider(ai_feature::providerKey(feature));
    if (!own)
        return globalModel();
    const auto stored = SharedDefaults::string(ai_feature::modelKey(feature));
    // The model setting can be left over from an earlier provider; it is then not in this one's
    // list and gives way to the default.
    if (stored && !stored->isEmpty() && ai_provider::models(*own).contains(*stored))
        return *stored;
    return ai_provider::defaultModel(*own);
}

QString AIModelResolver::globalModel()
{
    if (const auto stored = SharedDefaults::string(SharedDefaultsKey::globalAIModel); stored && !stored->isEmpty())
        return *stored;
    if (auto global = storedProvider(SharedDefaultsKey::globalAIProviderRaw))
        return ai_provider::defaultModel(*global);
    // Reached with no global model and no valid global provider, the case in which `provider` ends
    // on claude too.
    return QStringLiteral("claude-haiku-4-5");
}

AIProvider AIModelResolver::provider(const TranscriptionMode& mode)
{
    if (mode.aiOverrideProviderRaw) {
        if (auto own = ai_provider::fromRawValue(*mode.aiOverrideProviderRaw))
            return *own;
    }
    return provider(AIFeature::postProcess);
}

QString AIModelResolver::model(const TranscriptionMode& mode)
{
    // An override that names no provider counts as none, and the mode's override model is then
    // left aside with it.
    if (mode.aiOverrideProviderRaw) {
        if (auto own = ai_provider::fromRawValue(*mode.aiOverrideProviderRaw)) {
            if (mode.aiOverrideModel && !mode.aiOverrideModel->isEmpty()
                && ai_provider::models(*own).contains(*mode.aiOverrideModel))
                return *mode.aiOverrideModel;
            return ai_provider::defaultModel(*own);
        }
    }
    return model(AIFeature::postProcess);
}

std::pair<AIProvider, QString> AIModelResolver::selectionTransform(const TranscriptionMode* activeMode)
{
    if (auto own = selectionTransformOverride())
        return *own;
    if (activeMode)
        return {AIModelResolver::provider(*activeMode), AIModelResolver::model(*activeMode)};
    return {AIProvider::claude, model(AIFeature::postProcess)};
}

std::optional<std::pair<AIProvider, QString>> AIModelResolver::selectionTransformOverride()
{
    const auto provider = storedProvider(SharedDefaultsKey::aiSelectionTransformProviderRaw);
    const auto storedModel = SharedDefaults::string(SharedDefaultsKey::aiSelectionTransformModel);
    // Both or neither: a provider without a model is not completed with its default.
    if (provider && storedModel && !storedModel->isEmpty())
        return std::pair{*provider, *storedModel};
    return std::nullopt;
}

} // namespace tirn

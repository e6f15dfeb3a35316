/*
 * Maps a feature to the settings keys of its own provider and its own model. The two switches have
 * to stay in step, since `AIModelResolver` reads the keys as a pair.
 */
#include "ai/AIFeature.h"

namespace tirn::ai_feature {

SharedDefaultsKey providerKey(AIFeature feature)
{
    // There is no default case, so a compiler that warns about switches can point at a feature
    // added to the enum but not here.
    switch (feature) {
    case AIFeature::postProcess:
        return SharedDefaultsKey::aiPostProcessProviderRaw;
    case AIFeature::notes:
        return SharedDefaultsKey::aiNotesProviderRaw;
    case AIFeature::learning:
        return SharedDefaultsKey::aiLearningProviderRaw;
    case AIFeature::categorization:
        return SharedDefaultsKey::aiCategorizationProviderRaw;
    case AIFeature::promptBuilder:
        return SharedDefaultsKey::aiPromptBuilderProviderRaw;
    case AIFeature::modeIcon:
        return SharedDefaultsKey::aiModeIconProviderRaw;
    }
    // Reached only by a value that is none of the enumerators, such as a number cast to the enum;
    // it gets the post-processing key.
    return SharedDefaultsKey::aiPostProcessProviderRaw;
}

SharedDefaultsKey modelKey(AIFeature feature)
{
    switch (feature) {
    case AIFeature::postProcess:
        return SharedDefaultsKey::aiPostProcessModel;
    case AIFeature::notes:
        return SharedDefaultsKey::aiNotesModel;
    case AIFeature::learning:
        return SharedDefaultsKey::aiLearningModel;
    case AIFeature::categorization:
        return SharedDefaultsKey::aiCategorizationModel;
    case AIFeature::promptBuilder:
        return SharedDefaultsKey::aiPromptBuilderModel;
    case AIFeature::modeIcon:
        return SharedDefaultsKey::aiModeIconModel;
    }
    return SharedDefaultsKey::aiPostProcessModel;
}

} // namespace tirn::ai_feature

#pragma once

#include "model/SharedDefaultsKey.h"

namespace tirn {

// The language-model features that have their own provider and model settings, in their
// fixed positions.
enum class AIFeature { postProcess = 0, notes = 1, learning = 2, categorization = 3, promptBuilder = 4, modeIcon = 5 };

namespace ai_feature {
SharedDefaultsKey providerKey(AIFeature feature);
SharedDefaultsKey modelKey(AIFeature feature);
} // namespace ai_feature

} // namespace tirn

#pragma once

#include "ai/AIFeature.h"
#include "model/AIProvider.h"

#include <QString>

#include <optional>
#include <utility>

namespace tirn {

class TranscriptionMode;

// Which provider and model a feature runs with, from the shared settings, read at every
// call. A stored value may come from another device, so nothing stored is trusted to
// name a provider or model this program offers.
class AIModelResolver {
public:
    // The feature's own provider when its setting names one, then the global provider,
    // then claude.
    static AIProvider provider(AIFeature feature);
    // With the feature's own provider: its model setting when that provider offers it,
    // else the provider's default. Without: the global model.
    static QString model(AIFeature feature);
    // The global model setting as stored when not empty, else the global provider's
    // default model, else "claude-haiku-4-5".
    static QString globalModel();
    // A mode's rewrite: its own provider override when valid (with its model when that
    // provider offers it, else the provider's default), else the post-processing choice.
    static AIProvider provider(const TranscriptionMode& mode);
    static QString model(const TranscriptionMode& mode);
    // The selection transform's own pair when both its settings are filled in and the
    // provider is valid (the model is taken as stored); else the active mode's effective
    // choice; with no active mode, claude and the post-processing model.
    static std::pair<AIProvider, QString> selectionTransform(const TranscriptionMode* activeMode);
    // The selection transform's own pair alone: none unless the provider is valid and the
    // model is not empty.
    static std::optional<std::pair<AIProvider, QString>> selectionTransformOverride();
};

} // namespace tirn

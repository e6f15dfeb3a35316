/*
 * Looks a stored mode up by its identifier and wraps that lookup in a callback that selects the
 * mode.
 */
#include "dictation/DictationControls.h"

#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"

namespace tirn {

std::shared_ptr<TranscriptionMode> findModeByID(ModelContext& context, const QUuid& modeID)
{
    const auto modes = context.fetch<TranscriptionMode>();
    if (!modes)
        return nullptr;
    for (const auto& mode : *modes)
        if (mode->id == modeID)
            return mode;
    return nullptr;
}

std::function<void(const QUuid&)> selectModeInController(DictationControls& controller, ModelContext& context)
{
    // Both are held by reference and must outlive the callback; the modes are fetched again at
    // each call.
    return [&controller, &context](const QUuid& modeID) {
        if (const auto mode = findModeByID(context, modeID))
            controller.selectMode(*mode);
    };
}

} // namespace tirn

/*
 * Runs a write through a container opened apart, then refreshes the deferred search texts of its
 * stores. begin() and end() bracket such a write on the context's side, holding its container's
 * saves in between.
 */
#include "model/WorkerWrite.h"

#include "model/DeferredSearchText.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"

namespace tirn {

Expected<void, StoreError> WorkerWrite::run(const std::vector<StoreConfiguration>& configurations,
                                            const std::function<void(ModelContext&)>& write)
{
    auto writer = ModelContainer::openWriter(configurations);
    if (!writer)
        return unexpected(writer.error());
    write((*writer)->mainContext());
    return foldDeferredTexts(**writer);
}

Expected<void, StoreError> WorkerWrite::foldDeferredTexts(ModelContainer& writer)
{
    for (size_t i = 0; i < writer.configurations().size(); ++i) {
        // The first store that fails ends the loop; those after it are not refreshed.
        if (auto folded = DeferredSearchText::refresh(writer.database(int(i)), writer.configuration(int(i))); !folded)
            return folded;
    }
    return {};
}

Expected<void, StoreError> WorkerWrite::begin(ModelContext& context)
{
    // The context's own changes go first, while saves are not held yet; if that fails, nothing is
    // held.
    if (context.hasChanges()) {
        if (auto saved = context.save(); !saved)
            return unexpected(saved.error());
    }
    context.container().holdSaves();
    return {};
}

void WorkerWrite::end(ModelContext& context, QStringList typeNames, bool wrote)
{
    typeNames.sort();
    // Refreshed while saves are still held, and announced after their release.
    if (wrote)
        (void)context.refreshUnchanged(typeNames);
    context.container().releaseSaves();
    if (wrote)
        context.container().announceSave(typeNames);
}

} // namespace tirn

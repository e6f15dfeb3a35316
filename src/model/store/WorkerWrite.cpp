/*
 * Brackets a worker's write of the store: begin saves the context and holds later saves, the
 * worker writes over its own connections, and end refreshes the objects, releases the held saves
 * and announces the change. userWritesIn is a separate wait, for a pass that should first find the
 * user's earlier writes in the files.
 */
#include "model/store/WorkerWrite.h"

#include "base/RunEnd.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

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
        // The first store that fails stops the loop, and those after it keep their texts unfolded.
        if (auto folded = DeferredSearchText::refresh(writer.database(int(i)), writer.configuration(int(i))); !folded)
            return folded;
    }
    return {};
}

Expected<void, StoreError> WorkerWrite::begin(ModelContext& context)
{
    if (context.hasChanges()) {
        if (auto saved = context.save(); !saved)
            return unexpected(saved.error());
    }
    // Reached only if the save above succeeded: a failed begin leaves nothing for end to release.
    context.container().holdSaves();
    return {};
}

QCoro::Task<> WorkerWrite::userWritesIn(ModelContext& context)
{
    if (context.hasChanges())
        (void)context.save();
    UserWriteJournal* journal = context.container().userWrites();
    if (!journal)
        co_return;
    const std::vector<qint64> handed = journal->handedSoFar();
    const QPointer<UserWriteJournal> watched(journal);
    // The journal can be destroyed during the wait, hence the QPointer tested first. The list was
    // taken once, so writes handed over later do not prolong the loop.
    while (watched && !watched->stopped() && !watched->holds(handed) && !RunEnd::begun()) {
        QFuture<void> progress = watched->nextProgress();
        co_await progress;
    }
}

void WorkerWrite::end(ModelContext& context, QStringList typeNames, bool wrote)
{
    typeNames.sort();
    if (wrote)
        (void)context.refreshUnchanged(typeNames);
    context.container().releaseSaves();
    if (wrote)
        context.container().announceSave(typeNames);
}

} // namespace tirn

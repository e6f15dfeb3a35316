#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"

#include <QStringList>

#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContainer;
class ModelContext;

// A write of a store on a worker, over connections of its own, while the window goes on
// with its own context: the context saves what it holds before, holds the saves asked
// meanwhile (so that none of them waits on the worker's lock on the main thread) and makes
// them after, once its objects have taken what the worker wrote.
namespace WorkerWrite {

// Runs `write` on this (worker) thread over connections of its own to the files, then folds
// the long texts' search copies its saves left. Fails with the opening's or the fold's error.
// Disk.
Expected<void, StoreError> run(const std::vector<StoreConfiguration>& configurations,
                               const std::function<void(ModelContext&)>& write);

// After a write on `writer` (a container `ModelContainer::openWriter` opened): folds the long
// texts' search copies its saves left. Worker; disk.
Expected<void, StoreError> foldDeferredTexts(ModelContainer& writer);

// Before a worker writes the store of `context`: what the context already holds is saved on
// its own, then the container holds the saves asked meanwhile. Main thread; disk.
Expected<void, StoreError> begin(ModelContext& context);

// Before a pass that weighs what it brings against the store (an import, a sync's merge): what
// the user saved so far goes into the files first, through the container's journal of the
// user's writes, waited for without holding the thread (at once without a journal, and no
// longer once the run's end has begun), so that the pass meets as much of it as it can. What the
// user saves later is weighed against what the pass left, by the same rules, when the journal
// writes it (UserWriteReplayRule). Main thread.
QCoro::Task<> userWritesIn(ModelContext& context);

// After that worker: when it wrote, the objects held elsewhere take what the store now holds
// (of the record types `typeNames`); the held saves are made in order; when it wrote, the
// save is announced. Main thread; disk.
void end(ModelContext& context, QStringList typeNames, bool wrote);

} // namespace WorkerWrite

} // namespace tirn

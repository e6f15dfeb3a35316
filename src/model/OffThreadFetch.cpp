#include "model/OffThreadFetch.h"

#include "base/WorkerPool.h"

namespace tirn {

QThreadPool& OffThreadFetch::pool()
{
    // Two: a read replaced by the next key stops within a few steps, so one more is enough for
    // a page asked meanwhile elsewhere.
    static QThreadPool& reads = newOwnPool(QStringLiteral("tirn.store.screenReads"), 2);
    return reads;
}

} // namespace tirn

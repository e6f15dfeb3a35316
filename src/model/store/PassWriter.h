#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"

#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;

// The writer of a long pass's pages: connections of its own to the store's files, opened at
// the first page and kept, on a thread the passes share, so that each page finds what the
// last one read still in the connections' cache and none pays an opening. The pass copies
// the write-ahead log back beside it (`PassCheckpoints`): the writer's commits never do.
// Made, used and dropped on the main thread; its connections close on their own thread.
class PassWriter {
public:
    explicit PassWriter(std::vector<StoreConfiguration> configurations);
    ~PassWriter();
    PassWriter(const PassWriter&) = delete;
    PassWriter& operator=(const PassWriter&) = delete;

    // Runs `write` on the writer's thread over its context, then folds the long texts' search
    // copies its saves left; resumes the caller when done. One call at a time. Fails with the
    // opening's or the fold's error. Disk.
    QCoro::Task<Expected<void, StoreError>> run(std::function<void(ModelContext&)> write);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tirn

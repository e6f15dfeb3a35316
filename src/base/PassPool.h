#pragma once

#include <QThreadPool>
#include <QtConcurrent>

#include <utility>

namespace tirn {

// The pool of the long passes over a whole store or history (an import, a sync's merge, an
// export, the store's upgrade): its threads run below the rest of the program (a nice value
// above the program's, wherever that was started), so that on a machine with one core the
// window is served as soon as it has work and the pass takes what is left. Tasks go there
// through `runPass`. Never deleted; the end of the run waits for what it still runs.
QThreadPool& passPool();

// Lowers the calling thread below the rest of the program, for good (a thread may not raise
// itself again); once per thread. For the pass pool's threads and the passes' own threads.
void runBelowTheWindow();

// QtConcurrent::run on the pass pool, the thread lowered first.
template <typename F>
auto runPass(F&& work)
{
    return QtConcurrent::run(&passPool(), [work = std::forward<F>(work)]() mutable {
        runBelowTheWindow();
        return work();
    });
}

} // namespace tirn

#pragma once

#include <QString>

#include <functional>

namespace tirn {

// One progress report of a model download or load.
struct ModelProgress {
    enum class Phase { downloading, compiling, listing };
    double fraction = 0; // 0 to 1
    Phase phase = Phase::downloading;
    int filesDone = 0;  // downloading
    int filesTotal = 0; // downloading
    QString modelName;  // compiling
};

// Called on any thread, any number of times.
using ProgressHandler = std::function<void(const ModelProgress&)>;

} // namespace tirn

#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "model/TranscriptionProvider.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// The routes of the on-device engines (`parakeet`, `whisperLocal`): which engine runs a model
// id, and the check of its installed model after a failure. The engines' owner installs one
// on the dispatcher. Main thread only.
class OnDeviceTranscription {
public:
    virtual ~OnDeviceTranscription() = default;
    virtual QCoro::Task<Expected<QString, Failure>> transcribe(TranscriptionProvider provider, QString workingFile,
                                                               QString model, QString language,
                                                               std::optional<QString> prompt,
                                                               std::optional<int> chunkSizeOverride,
                                                               CancellationToken cancel) = 0;
};

} // namespace tirn

#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tirn {

class LocalModelEngine;
class TranscriptionMode;

// Which on-device engine serves a mode, for the missing-model banner.
enum class MissingModelRow { nemotronLatin, nemotronMultilingual, nemotronEnglish, unified, parakeet, whisper, none };

// What the missing-model banner reads and calls of the on-device engines. `shared()` is the
// run's engines; tests give engines of their own over a fake model hub.
struct MissingModelEngines {
    // A speech-package engine: its observable state, and its load (with the chunk size for
    // the streaming rows; errors are the engine's to record).
    struct PackageEngine {
        LocalModelEngine* engine = nullptr;
        std::function<void(int chunkMs)> load;
    };
    // The Whisper store's observable side.
    struct WhisperStore {
        // Calls `onChange` (in `context`'s lifetime) whenever progress or optimisation change.
        std::function<void(QObject* context, std::function<void()> onChange)> observe;
        std::function<std::optional<double>(const QString& variant)> progress;
        std::function<bool(const QString& variant)> specializing;
        std::function<void(const QString& variant)> download; // a catalogue variant
        // Why the last download of the variant failed; nothing when it did not.
        std::function<std::optional<QString>(const QString& variant)> failure;
    };

    std::function<bool(const TranscriptionMode&)> needsDownload;
    std::function<QString(const QString& modelID)> displayName;
    std::function<int(std::optional<int> overrideMs)> effectiveChunkMs;
    std::function<std::optional<PackageEngine>(MissingModelRow)> packageEngine;
    std::optional<WhisperStore> whisper;

    static MissingModelEngines shared();
    // The engine of a mode by provider and model identifier.
    static MissingModelRow rowFor(const TranscriptionMode& mode);
};

} // namespace tirn

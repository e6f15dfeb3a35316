#pragma once

#include "model/SharedDefaultsKey.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tirn {

class ModelContext;
class TranscriptionMode;

// Which mode a dictation uses and what it asks of the language model. Store reads on the
// calling thread (the main thread for the main context).
struct ModeChoice {
    // The mode with `id`, else the first by sort order; creates and saves "Normal" when the
    // store has no mode. Nothing only when even that cannot be read.
    static std::shared_ptr<TranscriptionMode> activeOrFirst(ModelContext& context, const std::optional<QUuid>& id);
    // As `activeOrFirst`, creating nothing: nothing when the store has no mode or cannot say.
    static std::shared_ptr<TranscriptionMode> inEffect(ModelContext& context, const std::optional<QUuid>& id);
    // Creates and saves "Normal" when the store holds no mode, as the first dictation would,
    // so that a first run offers a mode to choose and edit. Nothing when the store cannot say.
    static void ensureDefaultMode(ModelContext& context);
    // The mode with `id`, if any.
    static std::shared_ptr<TranscriptionMode> find(ModelContext& context, const QUuid& id);
    // The instruction of a mode: the text of its prompt preset when that exists and is not
    // in the trash, else the mode's own prompt. As stored, untrimmed.
    static QString resolvedPrompt(const TranscriptionMode& mode, ModelContext& context);
    // The mode identifier stored under the shared settings key, when it is one.
    static std::optional<QUuid> sharedModeID(SharedDefaultsKey key);
    // Stores `id` under the shared settings key (mirrored to the other devices), in `idString` form.
    static void storeSharedModeID(const QUuid& id, SharedDefaultsKey key);
    // How a mode identifier is written in the shared settings: upper case, without braces.
    static QString idString(const QUuid& id);
};

} // namespace tirn

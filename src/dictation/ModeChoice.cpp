/*
 * Settles on a stored mode by falling back in steps: the mode with the given identifier, then the
 * first in sort order, then a newly inserted default. inEffect stops before the insertion and so
 * leaves the store as it was, while activeOrFirst goes through with it. Identifiers pass through
 * the shared settings as text, written in the form idString gives and parsed again by
 * sharedModeID.
 */
#include "dictation/ModeChoice.h"

#include "base/DebugLog.h"
#include "core/SharedDefaults.h"
#include "model/PromptPreset.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"

namespace tirn {

namespace {

// Every computer makes its first "Normal" under this one identifier, so two computers that
// each started alone and then share their data hold one "Normal", which the duplicate merge
// folds, not two of the same name.
const QUuid kDefaultModeNamespace = QUuid::fromString(QStringLiteral("{6f1d7c52-4b8e-4a0b-9a53-2f4e1c0d9b71}"));

std::shared_ptr<TranscriptionMode> insertDefaultMode(ModelContext& context)
{
    auto normal = std::make_shared<TranscriptionMode>(QStringLiteral("Normal"));
    // A version 5 UUID depends only on the namespace and the name, so changing either string would
    // give new stores another identifier and the merge would no longer see one mode.
    normal->id = QUuid::createUuidV5(kDefaultModeNamespace, QStringLiteral("Normal"));
    context.insert(normal);
    if (auto saved = context.save(); !saved)
        debugLog(QStringLiteral("APP mode par défaut non enregistré — ") + saved.error().localizedDescription(),
                 QStringLiteral("FLOW"));
    // Returned even when the save failed, so the caller still has a mode to work with; the failure
    // only reaches the log.
    return normal;
}

} // namespace

std::shared_ptr<TranscriptionMode> ModeChoice::find(ModelContext& context, const QUuid& id)
{
    return context.fetchByID<TranscriptionMode>(id);
}

std::shared_ptr<TranscriptionMode> ModeChoice::inEffect(ModelContext& context, const std::optional<QUuid>& id)
{
    if (id) {
        // An identifier whose mode is gone is no error: the search goes on with the first mode.
        if (auto mode = find(context, *id))
            return mode;
    }
    FetchDescriptor<TranscriptionMode> first;
    first.sortBy.push_back(SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder));
    first.fetchLimit = 1;
    if (auto fetched = context.fetch(first); fetched && !fetched->empty())
        return fetched->front();
    return nullptr;
}

std::shared_ptr<TranscriptionMode> ModeChoice::activeOrFirst(ModelContext& context, const std::optional<QUuid>& id)
{
    if (auto mode = inEffect(context, id))
        return mode;
    return insertDefaultMode(context);
}

void ModeChoice::ensureDefaultMode(ModelContext& context)
{
    // A failed count is told apart from a count of zero: only the latter inserts.
    if (const auto modes = context.fetchCount(FetchDescriptor<TranscriptionMode>{}); modes && *modes == 0)
        (void)insertDefaultMode(context);
}

QString ModeChoice::resolvedPrompt(const TranscriptionMode& mode, ModelContext& context)
{
    if (!mode.promptPresetID)
        return mode.promptTemplate;
    const std::shared_ptr<PromptPreset> preset = context.fetchByID<PromptPreset>(*mode.promptPresetID);
    // The mode keeps its link to a trashed preset, so the preset's text counts again once
    // isTrashed is cleared.
    return preset && !preset->isTrashed ? preset->prompt : mode.promptTemplate;
}

void ModeChoice::storeSharedModeID(const QUuid& id, SharedDefaultsKey key)
{
    SharedDefaults::setString(idString(id), key);
}

QString ModeChoice::idString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> ModeChoice::sharedModeID(SharedDefaultsKey key)
{
    const std::optional<QString> stored = SharedDefaults::string(key);
    if (!stored)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*stored);
    // fromString reports unreadable text as a null UUID, not as an error.
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace tirn

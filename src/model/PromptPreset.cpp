/*
 * Maps prompt presets to their table and carries them through the trash: moved in, restored, or
 * deleted for good with their versions. The trash state is the pair isTrashed and trashedAt, which
 * the two moves change together. The purge fetches the trashed presets, compares each date with
 * one limit and passes the expired ones to deleteWithVersions. Nothing here saves, so the changes
 * stay pending in the context until the caller does.
 */
#include "model/PromptPreset.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"
#include "model/DeletionTombstone.h"
#include "model/PromptVersion.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContext.h"

#include <cmath>

namespace tirn {

const RecordType& PromptPreset::recordType()
{
    static const RecordType type =
        RecordType::define<PromptPreset>("PromptPreset",
                                         {
                                             column("id", &PromptPreset::id, ColumnOption::indexed),
                                             column("name", &PromptPreset::name),
                                             column("prompt", &PromptPreset::prompt),
                                             column("createdAt", &PromptPreset::createdAt),
                                             column("sortOrder", &PromptPreset::sortOrder),
                                             column("updatedAt", &PromptPreset::updatedAt),
                                             column("lastEditedDeviceID", &PromptPreset::lastEditedDeviceID),
                                             column("lastEditedDeviceName", &PromptPreset::lastEditedDeviceName),
                                             column("isPinned", &PromptPreset::isPinned),
                                             column("isTrashed", &PromptPreset::isTrashed),
                                             column("trashedAt", &PromptPreset::trashedAt),
                                             column("icon", &PromptPreset::icon),
                                             column("emoji", &PromptPreset::emoji),
                                             column("iconForegroundColorRaw", &PromptPreset::iconForegroundColorRaw),
                                             column("iconBackgroundColorRaw", &PromptPreset::iconBackgroundColorRaw),
                                             column("dedupSalt", &PromptPreset::dedupSalt),
                                         });
    return type;
}

QDateTime PromptPreset::now()
{
    return Clock::now();
}

// updatedAt is copied from createdAt, so a new preset has two equal dates. This relies on
// createdAt being declared before updatedAt in the class, since members are initialised in
// declaration order.
PromptPreset::PromptPreset()
    : id(RandomUuid::make()), createdAt(Clock::now()), updatedAt(createdAt), dedupSalt(RandomUuid::make())
{
}

PromptPreset::PromptPreset(const QString& n, const QString& p, qint64 order) : PromptPreset()
{
    name = n;
    prompt = p;
    sortOrder = order;
}

int PromptPreset::daysUntilPurge(const std::optional<QDateTime>& trashedAt, const QDateTime& now)
{
    if (!trashedAt)
        return trashDays;
    const double elapsed = double(trashedAt->msecsTo(now)) / 1000.0;
    // Only whole days count: 2.5 days in the trash is 216000 seconds, truncated to 2, which leaves
    // 28. From 30 days on the result stays 0. A trash date a full day in the future gives 31, as
    // there is no upper bound.
    const double days = std::trunc(elapsed / 86400.0);
    return int(std::max(0.0, double(trashDays) - days));
}

void PromptPreset::moveToTrash()
{
    // Comes before the copy below, so that the trash date is the date of this edit and not of the
    // previous one.
    markEdited(*this);
    isTrashed = true;
    trashedAt = updatedAt;
}

void PromptPreset::restoreFromTrash()
{
    isTrashed = false;
    trashedAt.reset();
    markEdited(*this);
}

Expected<void, StoreError> PromptPreset::deleteWithVersions(const std::shared_ptr<PromptPreset>& preset,
                                                            ModelContext& context)
{
    // Looked up before anything is recorded or removed, so a failure returns with the context
    // unchanged by this call.
    auto versions = PromptVersion::fetchVersions(preset->id, context);
    if (!versions)
        return unexpected(versions.error());
    // Without a trash date (another computer's record), no earlier than the version held.
    const QDateTime deletedAt = preset->trashedAt ? *preset->trashedAt : deletionStamp(*preset);
    DeletionTombstone::record(preset->id, DeletionTombstone::Kind::prompt, deletedAt, context);
    for (const auto& version : *versions)
        context.remove(version);
    context.remove(preset);
    return {};
}

int PromptPreset::purgeExpiredTrash(ModelContext& context)
{
    // One limit serves the whole pass. The comparison below is strict, so a preset trashed exactly
    // 30 days ago is kept although daysUntilPurge already gives 0 for it.
    const QDateTime limit = now().addSecs(-trashSeconds);
    FetchDescriptor<PromptPreset> trashed;
    trashed.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), true)};
    auto presets = context.fetch(trashed);
    // A failed fetch gives the same 0 as an empty trash; the caller can't tell them apart.
    if (!presets)
        return 0;
    int deleted = 0;
    for (const auto& preset : *presets) {
        const QDateTime since = preset->trashedAt.value_or(preset->updatedAt);
        // A preset whose versions can't be looked up is left in place and not counted, and the
        // loop goes on with the next.
        if (since < limit && deleteWithVersions(preset, context))
            ++deleted;
    }
    return deleted;
}

} // namespace tirn

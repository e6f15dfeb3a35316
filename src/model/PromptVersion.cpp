/*
 * Stores the saved states of prompt presets and finds or deletes those of one preset. The tie to a
 * preset is only the value in presetID, so every lookup goes through the query in fetchVersions.
 * The other two functions build on it and differ in how they treat a failure: versionsForPreset
 * hides it, deleteAll returns it. An origin is kept as text, converted by rawValue and
 * parseOrigin.
 */
#include "model/PromptVersion.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"
#include "model/store/ModelContext.h"

namespace tirn {

const RecordType& PromptVersion::recordType()
{
    static const RecordType type =
        RecordType::define<PromptVersion>("PromptVersion",
                                          {
                                              column("id", &PromptVersion::id, ColumnOption::indexed),
                                              column("presetID", &PromptVersion::presetID, ColumnOption::indexed),
                                              column("name", &PromptVersion::name),
                                              column("prompt", &PromptVersion::prompt),
                                              column("createdAt", &PromptVersion::createdAt),
                                              column("originRaw", &PromptVersion::originRaw),
                                          });
    return type;
}

// These words are what the rows hold. Changing one makes parseOrigin read the rows already written
// as edit.
QString PromptVersion::rawValue(Origin origin)
{
    switch (origin) {
    case Origin::edit:
        return QStringLiteral("edit");
    case Origin::learning:
        return QStringLiteral("learning");
    case Origin::restore:
        return QStringLiteral("restore");
    }
    return QStringLiteral("edit");
}

// A new origin needs a branch here as well as in rawValue; otherwise it is written but read back
// as edit.
PromptVersion::Origin PromptVersion::parseOrigin(const QString& raw)
{
    if (raw == QLatin1String("learning"))
        return Origin::learning;
    if (raw == QLatin1String("restore"))
        return Origin::restore;
    return Origin::edit;
}

// presetID starts as a random value, so a default version matches no real preset until the field
// is overwritten by the other constructor or by a loaded row.
PromptVersion::PromptVersion() : id(RandomUuid::make()), presetID(RandomUuid::make()), createdAt(Clock::now())
{
}

PromptVersion::PromptVersion(const QUuid& preset, const QString& n, const QString& p, Origin o) : PromptVersion()
{
    presetID = preset;
    name = n;
    prompt = p;
    originRaw = rawValue(o);
}

Expected<std::vector<std::shared_ptr<PromptVersion>>, StoreError> PromptVersion::fetchVersions(const QUuid& preset,
                                                                                               ModelContext& context)
{
    FetchDescriptor<PromptVersion> descriptor;
    descriptor.where = {ColumnMatch::equal(QStringLiteral("presetID"), preset)};
    // createdAt is the only sort key, so this sets no order between versions with equal dates.
    descriptor.sortBy = {SortDescriptor<PromptVersion>::by(&PromptVersion::createdAt, SortOrder::reverse)};
    return context.fetch(descriptor);
}

// Suited to display only: a caller about to delete needs fetchVersions, since an empty answer here
// may mean a failed read.
std::vector<std::shared_ptr<PromptVersion>> PromptVersion::versionsForPreset(const QUuid& preset, ModelContext& context)
{
    auto versions = fetchVersions(preset, context);
    if (!versions)
        return {};
    return std::move(*versions);
}

Expected<void, StoreError> PromptVersion::deleteAll(const QUuid& preset, ModelContext& context)
{
    auto versions = fetchVersions(preset, context);
    if (!versions)
        return unexpected(versions.error());
    // The lookup has fully succeeded by now, so either all the versions found are removed or, on a
    // failure above, none.
    for (const auto& version : *versions)
        context.remove(version);
    return {};
}

} // namespace tirn

#include "dictation/RetentionPurge.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/DeletionTombstone.h"
#include "model/ModelContext.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "speech/DictationAudioArchive.h"

#include <array>

namespace tirn {

namespace {

const QString purgeTag = QStringLiteral("PURGE");

// The cut-off instant, or nothing when retention is off or the stored value is refused.
std::optional<QDateTime> cutOff(SharedDefaultsKey key, const QString& refusalPrefix)
{
    const qint64 days = SharedDefaults::integer(key).value_or(0);
    if (days < 1)
        return std::nullopt;
    static constexpr std::array<qint64, 4> accepted = {7, 30, 90, 365};
    if (std::find(accepted.begin(), accepted.end(), days) == accepted.end()) {
        // A value no setting offers (a corrupt or foreign file) must not wipe the history.
        debugLog(refusalPrefix + QString::number(days)
                     + QStringLiteral(" HORS liste [0, 7, 30, 90, 365] → purge REFUSÉE"),
                 purgeTag);
        return std::nullopt;
    }
    return Clock::now().addSecs(-days * 86400);
}

QString logInstant(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

void purgeExpired(ModelContext& context)
{
    const QString prefix = QStringLiteral("APP rétention dictées: valeur stockée ");
    const auto limit = cutOff(SharedDefaultsKey::dictationRetentionDays, prefix);
    if (!limit)
        return;
    FetchDescriptor<Transcription> live;
    live.where = {ColumnMatch::isNull(QStringLiteral("purgedAt")),
                  ColumnMatch::less(QStringLiteral("createdAt"), *limit)};
    auto dictations = context.fetch(live);
    if (!dictations || dictations->empty())
        return;
    const std::vector<std::shared_ptr<Transcription>>& expired = *dictations;
    const qint64 days = SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays).value_or(0);
    debugLog(QStringLiteral("APP rétention dictées: réglage=%1 j → %2 purge(s) (seuil %3)")
                 .arg(days)
                 .arg(expired.size())
                 .arg(logInstant(*limit)),
             purgeTag);
    for (const auto& t : expired)
        DictationAudioArchive::purge(*t, QStringLiteral("purgeExpired(context:)"),
                                     QStringLiteral("RetentionPurge.cpp"));
    (void)context.save();
    StatsSnapshot::requestRefresh(context.container());
}

void purgeExpiredNotes(ModelContext& context)
{
    const QString prefix = QStringLiteral("APP rétention notes: valeur stockée ");
    const auto limit = cutOff(SharedDefaultsKey::noteRetentionDays, prefix);
    if (!limit)
        return;
    FetchDescriptor<Note> ordinary;
    ordinary.where = {ColumnMatch::equal(QStringLiteral("isFavorite"), false),
                      ColumnMatch::less(QStringLiteral("updatedAt"), *limit)};
    auto notes = context.fetch(ordinary);
    if (!notes)
        return;
    bool any = false;
    for (const auto& note : *notes) {
        DeletionTombstone::record(note->id, DeletionTombstone::Kind::note, note->updatedAt, context);
        context.remove(note);
        any = true;
    }
    if (any)
        (void)context.save();
}

void purgeTrashedPrompts(ModelContext& context)
{
    if (PromptPreset::purgeExpiredTrash(context) == 0)
        return;
    (void)context.save();
    SharedDefaults::publishPromptPresets(context);
}

} // namespace tirn

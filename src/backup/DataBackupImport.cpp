// The merge of an exchange document into a store.
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/SqliteDatabase.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/ModelContainer.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/SqlCodec.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tirn {

namespace {

// Deletions of older dictations are already counted in their month's aggregate after this long.
constexpr qint64 purgedCoverSeconds = 5'184'000;

Failure storeFailure(const StoreError& error)
{
    return Failure::other(QStringLiteral("DataBackup.import"), error.localizedDescription());
}

Failure readFailure(const QString& description)
{
    return Failure::other(QStringLiteral("DataBackup.import"), description);
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

std::optional<QUuid> uuidOf(const SqlValue& value)
{
    const auto* text = std::get_if<QString>(&value);
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

// Reads the first column of the kind's rows (plus any others asked for) straight from the
// store, without building records, for the rows of these ids only: found through the `id`
// index, so an import into a large store costs what the document holds, not what the store
// holds. Rows of one id come in row order.
template <typename T>
void forEachStored(ModelContext& context, const QStringList& columns, const std::vector<QUuid>& ids,
                   const std::function<void(std::vector<SqlValue>&&)>& row)
{
    ModelContainer& container = context.container();
    const int store = container.storeIndex(T::recordType());
    if (store < 0 || ids.empty())
        return;
    QJsonArray list;
    for (const QUuid& id : ids)
        list.append(std::get<QString>(SqlCodec<QUuid>::encode(id)));
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (SELECT value FROM json_each(?)) ORDER BY %3, rowid")
            .arg(columns.join(QStringLiteral(", ")), quoted(T::recordType().name()), quoted(QStringLiteral("id")));
    const QString json = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    (void)container.database(store).forEachRow(sql, {SqlValue(json)}, [&row](std::vector<SqlValue>&& values) {
        row(std::move(values));
        return true;
    });
}

// Which of these ids the store already holds.
template <typename T>
QSet<QUuid> storedIDs(ModelContext& context, const std::vector<QUuid>& ids)
{
    QSet<QUuid> found;
    forEachStored<T>(context, {quoted(QStringLiteral("id"))}, ids, [&found](std::vector<SqlValue>&& values) {
        if (auto id = uuidOf(values[0]))
            found.insert(*id);
    });
    return found;
}

template <typename E>
std::vector<QUuid> idsOf(const std::vector<E>& entries)
{
    std::vector<QUuid> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries)
        ids.push_back(e.id);
    return ids;
}

template <typename X>
bool isBlank(const X& x)
{
    if constexpr (requires { x.prompt; })
        return x.name.isEmpty() && x.prompt.isEmpty();
    else if constexpr (requires { x.content; })
        return x.title.isEmpty() && x.content.isEmpty();
    else if constexpr (requires { x.term; })
        return x.term.isEmpty();
    else
        return false; // a mode is never empty
}

template <typename E>
QDateTime incomingDate(const E& e)
{
    if constexpr (requires { e.updatedAt.value_or(e.createdAt); })
        return e.updatedAt.value_or(e.createdAt);
    else
        return e.updatedAt;
}

template <typename T>
QString labelOf(const T& r)
{
    if constexpr (std::is_same_v<T, Note>)
        return r.displayTitle();
    else if constexpr (std::is_same_v<T, DictionaryEntry>)
        return r.term.isEmpty() ? QStringLiteral("(entrée)") : r.term;
    else if constexpr (std::is_same_v<T, PromptPreset>)
        return r.name.isEmpty() ? QStringLiteral("(prompt)") : r.name;
    else
        return r.name.isEmpty() ? QStringLiteral("(mode)") : r.name;
}

template <typename T>
void fillAbsent(std::optional<T>& stored, const std::optional<T>& incoming)
{
    if (!stored && incoming)
        stored = incoming;
}

// One import: its lookups live as long as the call.
class Merge {
public:
    Merge(const BackupPayload& payload, ModelContext& context) : m_payload(payload), m_context(context) {}

    // The deletions the tombstones call for come last, against the records the document brought
    // up to date; a document merged in chunks leaves them for `deleteCovered` after its last.
    enum class Deletions { apply, leave };

    ImportSummary run(Deletions deletions)
    {
        takeTombstones();
        mergeEdited<PromptPreset>(m_payload.prompts, m_summary.prompts, &DataBackup::makePrompt,
                                  &DataBackup::copyPromptFields);
        mergeEdited<TranscriptionMode>(m_payload.modes, m_summary.modes, &DataBackup::makeMode,
                                       &DataBackup::copyModeFields);
        mergeEdited<Note>(m_payload.notes, m_summary.notes, &DataBackup::makeNote, &DataBackup::copyNoteFields);
        mergeEdited<DictionaryEntry>(m_payload.dictionary, m_summary.dictionary, &DataBackup::makeDictionaryEntry,
                                     &DataBackup::copyDictionaryFields);
        mergeTranscriptions();
        mergeLearning();
        createNew<APIUsageRecord>(m_payload.usage, &m_summary.usage, &DataBackup::makeUsageRecord);
        if (m_payload.transformStats)
            createNew<TransformationStat>(*m_payload.transformStats, nullptr, &DataBackup::makeTransformationStat);
        if (m_payload.statsBuckets)
            mergeBuckets<MonthlyStatsBucket>(*m_payload.statsBuckets, &DataBackup::makeMonthlyBucket,
                                             &MonthlyStatsBucket::merge);
        if (m_payload.usageBuckets)
            mergeBuckets<DailyUsageBucket>(*m_payload.usageBuckets, &DataBackup::makeDailyUsageBucket,
                                           &DailyUsageBucket::merge);
        if (deletions == Deletions::apply)
            deleteCovered();
        return m_summary;
    }

    void deleteCovered()
    {
        if (m_tombstoneIDs.isEmpty())
            return;
        applyDeletions<Note>();
        applyDeletions<TranscriptionMode>();
        applyDeletions<PromptPreset>();
        applyDeletions<DictionaryEntry>();
    }

    void takeTombstones()
    {
        // The first row of each record's tombstones, the one a later deletion moves forward.
        QHash<QUuid, std::shared_ptr<DeletionTombstone>> rows;
        const auto stored = DataBackup::fetchAll<DeletionTombstone>(m_context);
        for (const auto& t : stored) {
            m_tombstoneIDs.insert(t->recordID);
            rows.insert(t->recordID, t);
            note(t->recordID, t->deletedAt);
        }
        if (!m_payload.tombstones)
            return;
        for (const auto& entry : *m_payload.tombstones) {
            const QDateTime& deletedAt = entry.deletedAt;
            noteFuture(entry);
            if (const auto known = rows.constFind(entry.recordID); known != rows.constEnd()) {
                // Deleted again elsewhere, after an edit that had kept it: the later deletion
                // counts, as a second deletion here moves the date forward too.
                if (deletedAt > (*known)->deletedAt)
                    (*known)->deletedAt = deletedAt;
                note(entry.recordID, deletedAt);
                continue;
            }
            auto row = std::make_shared<DeletionTombstone>(entry.recordID, entry.typeRaw, deletedAt);
            m_context.insert(row);
            m_tombstoneIDs.insert(entry.recordID);
            rows.insert(entry.recordID, row);
            note(entry.recordID, deletedAt);
        }
    }

private:
    // A deletion dated beyond tomorrow keeps its date, as the store's mirror keeps such a stamp:
    // brought back to each computer's own time at its own import, it would be dated apart on
    // each, and the computers would then disagree on which edits outlive it. Said in the log.
    static void noteFuture(const TombstoneDTO& entry)
    {
        if (!entry.deletedAt.isValid() || entry.deletedAt <= Clock::now().addDays(1))
            return;
        debugLog(
            QStringLiteral("APP suppression datée du futur (%1) gardée à cette date, la même sur chaque appareil : %2")
                .arg(entry.deletedAt.toUTC().toString(Qt::ISODate),
                     entry.recordID.toString(QUuid::WithoutBraces).toUpper()));
    }

    void note(const QUuid& recordID, const QDateTime& deletedAt)
    {
        auto found = m_deletions.find(recordID);
        if (found == m_deletions.end())
            m_deletions.insert(recordID, deletedAt);
        else if (deletedAt > *found)
            *found = deletedAt;
    }

    template <typename T, typename E, typename Make, typename Copy>
    void mergeEdited(const std::vector<E>& entries, qint64& created, Make make, Copy copy)
    {
        auto index = DataBackup::rowIndex<T>(m_context, idsOf(entries));
        for (const E& entry : entries) {
            const QDateTime incoming = incomingDate(entry);
            const auto deleted = m_deletions.constFind(entry.id);
            if (deleted != m_deletions.constEnd() && incoming <= *deleted)
                continue;
            const auto found = index.constFind(entry.id);
            if (found == index.constEnd()) {
                // A later entry with the same id then meets this record as a stored one.
                auto record = make(entry);
                m_context.insert(record);
                index.insert(entry.id, record);
                ++created;
                continue;
            }
            T& record = **found;
            DataBackup::applyIfNewer(record, DataBackup::sameFields(record, entry), isBlank(record), isBlank(entry),
                                     incoming, entry.lastEditedDeviceID.value_or(QString()),
                                     entry.lastEditedDeviceName.value_or(QString()), [&] { copy(record, entry); });
        }
    }

    void mergeTranscriptions()
    {
        const auto& entries = m_payload.transcriptions;
        if (entries.empty())
            return;
        // One light read gives the stored ids and, per row, which back-filled fields it
        // lacks: only rows that an entry can fill are loaded.
        static const QStringList filled = {QStringLiteral("categoryRaw"),
                                           QStringLiteral("analyzedAt"),
                                           QStringLiteral("transcriptionSeconds"),
                                           QStringLiteral("aiSeconds"),
                                           QStringLiteral("transcriptionCostUSD"),
                                           QStringLiteral("aiCostUSD"),
                                           QStringLiteral("fallbackTranscriptionModelUsed")};
        QStringList columns = {quoted(QStringLiteral("id"))};
        for (const auto& name : filled)
            columns << quoted(name) + QStringLiteral(" IS NULL");
        columns << QStringLiteral("coalesce(%1, 0) = 0").arg(quoted(QStringLiteral("wasMadeOffline")));
        QHash<QUuid, unsigned> lacking; // bit i: field i of `filled`, then wasMadeOffline
        forEachStored<Transcription>(m_context, columns, idsOf(entries), [&lacking](std::vector<SqlValue>&& values) {
            auto id = uuidOf(values[0]);
            // Of two rows with one id, the first is the one the import fills.
            if (!id || lacking.contains(*id))
                return;
            unsigned bits = 0;
            for (size_t i = 1; i < values.size(); ++i) {
                const auto* flag = std::get_if<qint64>(&values[i]);
                if (flag && *flag)
                    bits |= 1u << (i - 1);
            }
            lacking.insert(*id, bits);
        });
        std::vector<QUuid> fillable;
        for (const auto& e : entries) {
            const auto found = lacking.constFind(e.id);
            if (found != lacking.constEnd() && (*found & carried(e)))
                fillable.push_back(e.id);
        }
        auto index = DataBackup::rowIndex<Transcription>(m_context, fillable);

        QSet<QString> monthKeys;
        for (const auto& bucket : DataBackup::fetchAll<MonthlyStatsBucket>(m_context))
            monthKeys.insert(DataBackup::monthKey(*bucket));
        const QDateTime cutoff = Clock::now().addSecs(-purgedCoverSeconds);
        QSet<QUuid> known;
        known.reserve(lacking.size() + qsizetype(entries.size()));
        for (auto it = lacking.cbegin(); it != lacking.cend(); ++it)
            known.insert(it.key());
        for (const auto& e : entries) {
            if (known.contains(e.id))
                continue;
            known.insert(e.id);
            if (DataBackup::isCoveredPurgedTranscription(e, cutoff, monthKeys))
                continue;
            auto record = DataBackup::makeTranscription(e);
            m_context.insert(record);
            index.insert(e.id, record);
            ++m_summary.transcriptions;
        }
        for (const auto& e : entries) {
            const auto found = index.constFind(e.id);
            if (found == index.constEnd())
                continue;
            Transcription& r = **found;
            fillAbsent(r.categoryRaw, e.categoryRaw);
            fillAbsent(r.analyzedAt, e.analyzedAt);
            fillAbsent(r.transcriptionSeconds, e.transcriptionSeconds);
            fillAbsent(r.aiSeconds, e.aiSeconds);
            fillAbsent(r.transcriptionCostUSD, e.transcriptionCostUSD);
            fillAbsent(r.aiCostUSD, e.aiCostUSD);
            fillAbsent(r.fallbackTranscriptionModelUsed, e.fallbackTranscriptionModelUsed);
            if (!r.wasMadeOffline && e.wasMadeOffline.value_or(false))
                r.wasMadeOffline = true;
        }
    }

    // Which back-filled fields the entry carries, in the bits of `mergeTranscriptions`.
    static unsigned carried(const TranscriptionDTO& e)
    {
        const bool present[] = {e.categoryRaw.has_value(),
                                e.analyzedAt.has_value(),
                                e.transcriptionSeconds.has_value(),
                                e.aiSeconds.has_value(),
                                e.transcriptionCostUSD.has_value(),
                                e.aiCostUSD.has_value(),
                                e.fallbackTranscriptionModelUsed.has_value(),
                                e.wasMadeOffline.value_or(false)};
        unsigned bits = 0;
        for (size_t i = 0; i < std::size(present); ++i)
            bits |= present[i] ? 1u << i : 0u;
        return bits;
    }

    void mergeLearning()
    {
        const auto& entries = m_payload.learning;
        if (entries.empty())
            return;
        QSet<QUuid> known = storedIDs<LearningSuggestion>(m_context, idsOf(entries));
        std::vector<QUuid> stored;
        for (const auto& e : entries) {
            if (known.contains(e.id))
                stored.push_back(e.id);
        }
        auto index = DataBackup::rowIndex<LearningSuggestion>(m_context, stored);
        for (const auto& e : entries) {
            if (known.contains(e.id))
                continue;
            known.insert(e.id);
            auto record = DataBackup::makeLearningSuggestion(e);
            m_context.insert(record);
            index.insert(e.id, record);
            ++m_summary.learning;
        }
        const QString pending = QStringLiteral("pending");
        for (const auto& e : entries) {
            const auto found = index.constFind(e.id);
            if (found == index.constEnd())
                continue;
            LearningSuggestion& r = **found;
            if (r.statusRaw == pending && e.statusRaw != pending) {
                r.statusRaw = e.statusRaw;
                r.reviewedAt = e.reviewedAt;
                r.appliedToPresetID = e.appliedToPresetID;
            }
        }
    }

    template <typename T, typename E, typename Make>
    void createNew(const std::vector<E>& entries, qint64* created, Make make)
    {
        if (entries.empty())
            return;
        QSet<QUuid> known = storedIDs<T>(m_context, idsOf(entries));
        for (const E& entry : entries) {
            if (known.contains(entry.id))
                continue;
            known.insert(entry.id);
            m_context.insert(make(entry));
            if (created)
                ++*created;
        }
    }

    template <typename T, typename E, typename Make, typename Fold>
    void mergeBuckets(const std::vector<E>& entries, Make make, Fold fold)
    {
        auto index = DataBackup::rowIndex<T>(m_context, idsOf(entries));
        for (const E& entry : entries) {
            auto built = make(entry);
            const auto found = index.constFind(entry.id);
            if (found != index.constEnd()) {
                fold(**found, *built);
                continue;
            }
            m_context.insert(built);
            index.insert(entry.id, built);
        }
    }

    template <typename T>
    void applyDeletions()
    {
        std::vector<QUuid> ids(m_tombstoneIDs.cbegin(), m_tombstoneIDs.cend());
        FetchDescriptor<T> descriptor;
        descriptor.where = {ColumnMatch::in(QStringLiteral("id"), ids)};
        for (const auto& row : DataBackup::fetchAll<T>(m_context, descriptor)) {
            if (!DataBackup::tombstoneApplies(*row, labelOf(*row), m_deletions))
                continue;
            if constexpr (std::is_same_v<T, PromptPreset>) {
                // A preset never leaves versions behind: when they cannot be found it stays.
                if (!PromptVersion::deleteAll(row->id, m_context))
                    continue;
            }
            m_context.remove(row);
        }
    }

    const BackupPayload& m_payload;
    ModelContext& m_context;
    ImportSummary m_summary;
    QSet<QUuid> m_tombstoneIDs;
    DataBackup::TombstoneMap m_deletions;
};

// Widget layouts from another device replace ours when we have none or theirs are newer.
void mergeWidgetLayouts(const BackupPayload& payload)
{
    if (!payload.widgetLayouts || payload.widgetLayouts->isEmpty())
        return;
    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime incoming = payload.widgetLayoutsUpdatedAt.value_or(distantPast);
    const QDateTime local = widgetLayoutsUpdatedAt().value_or(distantPast);
    if (!loadWidgetLayouts().isEmpty() && !(incoming > local))
        return;
    saveWidgetLayouts(*payload.widgetLayouts, incoming);
    debugLog(QStringLiteral("APP sync: dispositions de widgets appliquées (distant %1 +0000)")
                 .arg(incoming.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
             QStringLiteral("SYNC"));
}

} // namespace

ImportSummary DataBackup::merge(const BackupPayload& payload, ModelContext& context)
{
    return Merge(payload, context).run(Merge::Deletions::apply);
}

ImportSummary DataBackup::mergeEntries(const BackupPayload& payload, ModelContext& context)
{
    return Merge(payload, context).run(Merge::Deletions::leave);
}

void DataBackup::applyTombstones(ModelContext& context)
{
    Merge covering(BackupPayload(), context);
    covering.takeTombstones();
    covering.deleteCovered();
}

void DataBackup::applyWidgetLayouts(const BackupPayload& payload)
{
    mergeWidgetLayouts(payload);
}

Expected<ImportSummary, Failure> DataBackup::apply(const BackupPayload& payload, ModelContext& context)
{
    // What the context already held is saved on its own, so that a failed import can be
    // undone without taking anyone else's changes with it.
    if (context.hasChanges()) {
        const auto saved = context.save();
        if (!saved)
            return unexpected(storeFailure(saved.error()));
    }
    const ImportSummary summary = merge(payload, context);
    const auto saved = context.save();
    if (!saved) {
        // Nothing of a file the user is told has failed may reach the store with a later save.
        context.rollback();
        return unexpected(storeFailure(saved.error()));
    }
    mergeWidgetLayouts(payload);
    return summary;
}

Expected<ImportSummary, Failure> DataBackup::importData(const QByteArray& bytes, ModelContext& context)
{
    auto payload = decode(bytes);
    if (!payload)
        return unexpected(readFailure(payload.error().localizedDescription()));
    return apply(*payload, context);
}

QString DataBackup::summaryText(const ImportSummary& s)
{
    if (s.total() < 1)
        return L("Rien à importer — tout était déjà présent (aucun doublon créé).");
    struct Part {
        qint64 count;
        const char* one;
        const char* many;
    };
    const Part parts[] = {{s.prompts, "prompt", "prompts"},
                          {s.modes, "mode", "modes"},
                          {s.notes, "note", "notes"},
                          {s.dictionary, "entrée de dictionnaire", "entrées de dictionnaire"},
                          {s.transcriptions, "transcription", "transcriptions"},
                          {s.learning, "suggestion", "suggestions"},
                          {s.usage, "enregistrement d'usage", "enregistrements d'usage"}};
    QStringList pieces;
    for (const Part& p : parts) {
        if (p.count >= 1)
            pieces << QStringLiteral("%1 %2").arg(p.count).arg(L(p.count == 1 ? p.one : p.many));
    }
    return L("Importé : %1.").arg(pieces.join(QStringLiteral(", ")));
}

qint64 DataBackup::itemCount(const BackupPayload& p)
{
    return qint64(p.prompts.size() + p.modes.size() + p.notes.size() + p.dictionary.size() + p.transcriptions.size()
                  + p.learning.size() + p.usage.size());
}

} // namespace tirn

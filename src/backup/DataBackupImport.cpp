// The merge of an exchange document into a store.
#include "backup/DataBackup.h"
#include "backup/ImportDeletions.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/SqliteDatabase.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/SqlCodec.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "sync/DeletionRule.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tirn {

namespace {

// Deletions of older dictations are already counted in their month's aggregate after this long.
constexpr qint64 purgedCoverSeconds = 5'184'000;

// Store errors and document errors (`readFailure`) carry the same domain string, so a caller of
// `apply` or `importData` sees one kind of import failure and tells them apart by the text alone.
Failure storeFailure(const StoreError& error)
{
    return Failure::other(QStringLiteral("DataBackup.import"), error.localizedDescription());
}

Failure readFailure(const QString& description)
{
    return Failure::other(QStringLiteral("DataBackup.import"), description);
}

// Puts the name between SQL identifier quotes as it stands, so the name must not contain a double
// quote itself; here it gets record type names and fixed column names.
QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Gives no id for a NULL or non-text column, for text that does not parse as a UUID, and for the
// null UUID, so callers have a single case to skip.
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
    // With no store for this kind, or no ids to look up, the row handler is not called, and
    // callers carry on as if nothing were stored.
    if (store < 0 || ids.empty())
        return;
    // The ids travel as one JSON array bound to a single parameter, so their number never meets
    // SQLite's limit on bound variables. They go through `SqlCodec` so that their text has the
    // codec's form, which the comparison with the column depends on.
    QJsonArray list;
    for (const QUuid& id : ids)
        list.append(std::get<QString>(SqlCodec<QUuid>::encode(id)));
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (SELECT value FROM json_each(?)) ORDER BY %3, rowid")
            .arg(columns.join(QStringLiteral(", ")), quoted(T::recordType().name()), quoted(QStringLiteral("id")));
    const QString json = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    (void)container.database(store).forEachRow(sql, {SqlValue(json)}, [&row](std::vector<SqlValue>&& values) {
        row(std::move(values));
        // Returning true keeps the read going: handlers of `forEachStored` see each matching row
        // and cannot stop early.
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

// Keeps the document's order and any repeated id; the lookups built on the list have to cope with
// duplicates.
template <typename E>
std::vector<QUuid> idsOf(const std::vector<E>& entries)
{
    std::vector<QUuid> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries)
        ids.push_back(e.id);
    return ids;
}

// Works on stored records and document entries alike, by picking the branch from the fields the
// type has. The tests run in order, so a type with a `prompt` field is judged by name and prompt
// even if it also has one of the later fields.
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

// Where `updatedAt` is optional and there is a creation date, an entry that was never edited is
// dated by its creation. The `requires` test fails for a plain `updatedAt`, which is then returned
// as it is.
template <typename E>
QDateTime incomingDate(const E& e)
{
    if constexpr (requires { e.updatedAt.value_or(e.createdAt); })
        return e.updatedAt.value_or(e.createdAt);
    else
        return e.updatedAt;
}

// A value already stored is never replaced, so importing the same document twice changes nothing
// the second time, and of several entries for one record the first that carries the field wins.
template <typename T>
void fillAbsent(std::optional<T>& stored, const std::optional<T>& incoming)
{
    if (!stored && incoming)
        stored = incoming;
}

// One import, or one chunk of one: its lookups live as long as the call; the deletions it
// brings go to `deletions`, weighed once the whole document is in.
class Merge {
public:
    // Keeps references only: the payload, the context and the deletions must outlive the object,
    // which `mergeEntries` ensures by running it as a temporary within the call.
    Merge(const BackupPayload& payload, ModelContext& context, ImportDeletions& deletions)
        : m_payload(payload), m_context(context), m_deletions(deletions)
    {
    }

    ImportSummary run()
    {
        // Comes before any entry is merged, because `mergeEdited` asks `m_deletions` which ids to
        // keep out. The other kinds are inserted below without asking it.
        if (m_payload.tombstones)
            m_deletions.takeIn(*m_payload.tombstones, m_context);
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
        // These are given no counter, so they do not show in the summary; neither do the buckets
        // below.
        if (m_payload.transformStats)
            createNew<TransformationStat>(*m_payload.transformStats, nullptr, &DataBackup::makeTransformationStat);
        // Must stay after `mergeTranscriptions`, which takes the months found in the store as a
        // sign that old dictations were purged. Merged earlier, the payload's own months could
        // make it skip dictations this store never had.
        if (m_payload.statsBuckets)
            mergeBuckets<MonthlyStatsBucket>(*m_payload.statsBuckets, &DataBackup::makeMonthlyBucket,
                                             &MonthlyStatsBucket::merge);
        if (m_payload.usageBuckets)
            mergeBuckets<DailyUsageBucket>(*m_payload.usageBuckets, &DataBackup::makeDailyUsageBucket,
                                           &DailyUsageBucket::merge);
        return m_summary;
    }

private:
    // For kinds the user can edit: each entry is kept out by a deletion, inserted as a new record,
    // or weighed against the stored one. Only insertions raise `created`; an update of a stored
    // record is not counted.
    template <typename T, typename E, typename Make, typename Copy>
    void mergeEdited(const std::vector<E>& entries, qint64& created, Make make, Copy copy)
    {
        if (entries.empty())
            return;
        const std::vector<QUuid> ids = idsOf(entries);
        // Rows and deletions are looked up once for all the ids, so the loop below needs no query
        // per entry.
        auto index = DataBackup::rowIndex<T>(m_context, ids);
        const QHash<QUuid, DeletionRule::Counted> keptOut = m_deletions.keepingOut(ids, m_context);
        for (const E& entry : entries) {
            const QDateTime incoming = incomingDate(entry);
            // Tombstones match by record id alone, whatever kind they name.
            const auto deleted = keptOut.constFind(entry.id);
            // An entry the deletion beats is dropped before the index is consulted: it creates
            // nothing, and a stored record of the same id is not updated from it either. An entry
            // without an editing device is weighed with an empty device id.
            if (deleted != keptOut.constEnd()
                && DeletionRule::deletes(*deleted,
                                         m_deletions.editedAt(incoming, entry.lastEditedDeviceID.value_or(QString())),
                                         m_deletions.now()))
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
            // The comparisons are evaluated before anything is copied, so they describe the stored
            // record as it was. The copy is passed as a callback because `applyIfNewer` decides
            // whether the entry's fields are taken.
            DataBackup::applyIfNewer(record, DataBackup::sameFields(record, entry), isBlank(record), isBlank(entry),
                                     incoming, entry.lastEditedDeviceID.value_or(QString()),
                                     entry.lastEditedDeviceName.value_or(QString()), [&] { copy(record, entry); });
        }
    }

    // Dictations are created when unknown and otherwise only completed: existing values stay. The
    // work goes in two passes, insertion first and filling second, so that an entry repeating the
    // id of one just inserted can still fill its gaps.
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
        // The id must stay in column 0 and the flags must follow in the order of `filled`, since
        // column i is turned into bit i - 1 below.
        QStringList columns = {quoted(QStringLiteral("id"))};
        for (const auto& name : filled)
            columns << quoted(name) + QStringLiteral(" IS NULL");
        // The last flag is 1 when `wasMadeOffline` is NULL or 0, that is, when an entry could
        // still turn it on. After the seven names of `filled` it lands on bit 7.
        columns << QStringLiteral("coalesce(%1, 0) = 0").arg(quoted(QStringLiteral("wasMadeOffline")));
        QHash<QUuid, unsigned> lacking; // bit i: field i of `filled`, then wasMadeOffline
        forEachStored<Transcription>(m_context, columns, idsOf(entries), [&lacking](std::vector<SqlValue>&& values) {
            auto id = uuidOf(values[0]);
            // Of two rows with one id, the first is the one the import fills.
            if (!id || lacking.contains(*id))
                return;
            // Example: a row lacking `categoryRaw` and `aiSeconds`, and not made offline, has
            // flags in columns 1, 4 and 8, which set bits 0, 3 and 7: 1 + 8 + 128 = 137.
            unsigned bits = 0;
            for (size_t i = 1; i < values.size(); ++i) {
                const auto* flag = std::get_if<qint64>(&values[i]);
                if (flag && *flag)
                    bits |= 1u << (i - 1);
            }
            // Inserted even when no bit is set: the keys of `lacking` also serve as the set of
            // stored ids, and a complete row left out here would be imported again as new.
            lacking.insert(*id, bits);
        });
        std::vector<QUuid> fillable;
        for (const auto& e : entries) {
            const auto found = lacking.constFind(e.id);
            // A row is loaded only if it lacks something this entry has. With 137 lacking, an
            // entry carrying only `aiSeconds` (8) gives 8 and loads the row; one carrying only
            // `analyzedAt` (2) gives 0 and does not.
            if (found != lacking.constEnd() && (*found & carried(e)))
                fillable.push_back(e.id);
        }
        auto index = DataBackup::rowIndex<Transcription>(m_context, fillable);

        // Read before the payload's own monthly buckets are merged, so the keys come from what the
        // context held up to here.
        QSet<QString> monthKeys;
        for (const auto& bucket : DataBackup::fetchAll<MonthlyStatsBucket>(m_context))
            monthKeys.insert(DataBackup::monthKey(*bucket));
        // 5,184,000 seconds are 60 days of 86,400 seconds; the cutoff is taken once so that all
        // entries are judged against the same moment.
        const QDateTime cutoff = Clock::now().addSecs(-purgedCoverSeconds);
        QSet<QUuid> known;
        known.reserve(lacking.size() + qsizetype(entries.size()));
        for (auto it = lacking.cbegin(); it != lacking.cend(); ++it)
            known.insert(it.key());
        for (const auto& e : entries) {
            if (known.contains(e.id))
                continue;
            // Marked as known before the purge test, so a repeat of a skipped entry is skipped
            // too, and a repeat of an inserted one does not create a second record.
            known.insert(e.id);
            if (DataBackup::isCoveredPurgedTranscription(e, cutoff, monthKeys))
                continue;
            auto record = DataBackup::makeTranscription(e);
            m_context.insert(record);
            // Lets the filling pass below find the new record when a later entry has the same id.
            index.insert(e.id, record);
            ++m_summary.transcriptions;
        }
        // Entries missing from the index are those skipped as purged and those whose stored row
        // had nothing to gain from them; they are passed over.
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
            // The flag only goes from false to true: an entry that says false, or says nothing,
            // leaves a stored true alone.
            if (!r.wasMadeOffline && e.wasMadeOffline.value_or(false))
                r.wasMadeOffline = true;
        }
    }

    // Which back-filled fields the entry carries, in the bits of `mergeTranscriptions`.
    static unsigned carried(const TranscriptionDTO& e)
    {
        // The order must match `filled`, with `wasMadeOffline` last. If a field is added or moved
        // in one place only, the masks no longer line up and the wrong rows are loaded.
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

    // Creates unknown suggestions, then carries over decisions made elsewhere on those still
    // pending here. Only creations are counted.
    void mergeLearning()
    {
        const auto& entries = m_payload.learning;
        if (entries.empty())
            return;
        QSet<QUuid> known = storedIDs<LearningSuggestion>(m_context, idsOf(entries));
        // Only suggestions already stored are loaded as records; the new ones join the index as
        // they are inserted.
        std::vector<QUuid> stored;
        for (const auto& e : entries) {
            if (known.contains(e.id))
                stored.push_back(e.id);
        }
        auto index = DataBackup::rowIndex<LearningSuggestion>(m_context, stored);
        for (const auto& e : entries) {
            if (known.contains(e.id))
                continue;
            // A second entry with this id is not inserted again, but the status pass below still
            // reads it, so it can settle a suggestion that the first entry brought in as pending.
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
            // A decision already made here is never overwritten, and a pending entry never reopens
            // one. The status, review date and preset move together so that they describe the same
            // decision.
            if (r.statusRaw == pending && e.statusRaw != pending) {
                r.statusRaw = e.statusRaw;
                r.reviewedAt = e.reviewedAt;
                r.appliedToPresetID = e.appliedToPresetID;
            }
        }
    }

    // For kinds that are never updated by an import: a stored record with the same id is left as
    // it is, and an id repeated in the entries is created once. `created` may be null for kinds
    // that are not counted.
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

    // Unlike the other kinds, a bucket that is already there is combined with the incoming one
    // rather than kept or replaced; how is up to the `fold` passed in.
    template <typename T, typename E, typename Make, typename Fold>
    void mergeBuckets(const std::vector<E>& entries, Make make, Fold fold)
    {
        auto index = DataBackup::rowIndex<T>(m_context, idsOf(entries));
        for (const E& entry : entries) {
            // Built in both cases, since `fold` takes a record and not an entry; when a bucket is
            // found, the built one is only read from and is not inserted.
            auto built = make(entry);
            const auto found = index.constFind(entry.id);
            if (found != index.constEnd()) {
                fold(**found, *built);
                continue;
            }
            m_context.insert(built);
            // Two entries with one id thus end in one row: the first is inserted and the second
            // folded into it.
            index.insert(entry.id, built);
        }
    }

    const BackupPayload& m_payload;
    ModelContext& m_context;
    ImportDeletions& m_deletions;
    ImportSummary m_summary;
};

// Widget layouts from another device replace ours when we have none or theirs are newer.
void mergeWidgetLayouts(const BackupPayload& payload)
{
    // A document with no layouts, or an empty set, never clears the ones held here.
    if (!payload.widgetLayouts || payload.widgetLayouts->isEmpty())
        return;
    // Stands for a missing date on either side. An undated document is never newer than what is
    // here, so its layouts are taken only when none exist locally.
    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime incoming = payload.widgetLayoutsUpdatedAt.value_or(distantPast);
    const QDateTime local = widgetLayoutsUpdatedAt().value_or(distantPast);
    // The comparison is strict: with equal dates the local layouts stay.
    if (!loadWidgetLayouts().isEmpty() && !(incoming > local))
        return;
    // Saved with the document's date, not the present time, so that later comparisons go by when
    // the layouts were changed and not by when they were imported.
    saveWidgetLayouts(*payload.widgetLayouts, incoming);
    debugLog(QStringLiteral("APP sync: dispositions de widgets appliquées (distant %1 +0000)")
                 .arg(incoming.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
             QStringLiteral("SYNC"));
}

} // namespace

// Merges a whole document in one go and leaves everything unsaved in the context; saving or
// rolling back is up to the caller, as `apply` does.
ImportSummary DataBackup::merge(const BackupPayload& payload, ModelContext& context)
{
    ImportDeletions deletions(ImportDeletions::nowIn(context.container().configurations()));
    // All entries go in before the deletions are applied, so that these are weighed against the
    // merged records too.
    const ImportSummary summary = mergeEntries(payload, context, deletions);
    // Kept pending with the rest: the caller's one save writes it all, or nothing.
    (void)deletions.apply(context);
    return summary;
}

// Merges entries without applying the deletions: the caller owns `deletions`, can pass the same
// object for several payloads of one document, and must apply it after the last.
ImportSummary DataBackup::mergeEntries(const BackupPayload& payload, ModelContext& context, ImportDeletions& deletions)
{
    return Merge(payload, context, deletions).run();
}

void DataBackup::applyWidgetLayouts(const BackupPayload& payload)
{
    mergeWidgetLayouts(payload);
}

// Either the whole document is saved or the context is rolled back and a failure returned. A
// failure of the first save returns before anything of the document is merged.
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
    // Done only after the save has succeeded: the layouts are not written through the context, so
    // its rollback would not take them back.
    mergeWidgetLayouts(payload);
    return summary;
}

// The bytes are decoded in full before the store is touched, so an unreadable document changes
// nothing.
Expected<ImportSummary, Failure> DataBackup::importData(const QByteArray& bytes, ModelContext& context)
{
    auto payload = decode(bytes);
    if (!payload)
        return unexpected(readFailure(payload.error().localizedDescription()));
    return apply(*payload, context);
}

// Builds the sentence from the kinds that gained records, in the fixed order of `parts`: one
// prompt and three notes give "Importé : 1 prompt, 3 notes."
QString DataBackup::summaryText(const ImportSummary& s)
{
    if (s.total() < 1)
        return L("Rien à importer — tout était déjà présent (aucun doublon créé).");
    struct Part {
        qint64 count;
        const char* one;
        const char* many;
    };
    // The words are plain literals here and are translated by `L` only when used, with the
    // singular for a count of exactly 1.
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

// Looks at the same seven kinds as `itemCount`, and stops at the first one that has a record.
bool DataBackup::holdsItems(ModelContext& context)
{
    // A count that fails is taken as "there are items", so a store that cannot be read is not
    // reported as empty.
    const auto any = [](const Expected<qsizetype, StoreError>& count) { return !count || *count > 0; };
    // The dictations still waiting for the offline queue are not part of the document.
    FetchDescriptor<Transcription> inHistory;
    inHistory.where = {ColumnMatch::isNull(QStringLiteral("offlinePendingAt"))};
    return any(context.fetchCount<PromptPreset>()) || any(context.fetchCount<TranscriptionMode>())
        || any(context.fetchCount<Note>()) || any(context.fetchCount<DictionaryEntry>())
        || any(context.fetchCount<Transcription>(inHistory)) || any(context.fetchCount<LearningSuggestion>())
        || any(context.fetchCount<APIUsageRecord>());
}

// Counts the entries as the document lists them, repeated ids included. Deletions, transformation
// statistics, buckets and widget layouts are left out, so a document holding only those counts as
// 0.
qint64 DataBackup::itemCount(const BackupPayload& p)
{
    return qint64(p.prompts.size() + p.modes.size() + p.notes.size() + p.dictionary.size() + p.transcriptions.size()
                  + p.learning.size() + p.usage.size());
}

} // namespace tirn

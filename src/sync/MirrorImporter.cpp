#include "sync/MirrorImporter.h"

#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/RecordValueRanges.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "sync/HybridClock.h"
#include "sync/MirrorBatchReader.h"
#include "sync/MirrorDeletions.h"
#include "sync/MirrorImportJournal.h"
#include "sync/MirrorTables.h"
#include "sync/SyncFileIO.h"
#include "sync/SyncFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

CloudError storeFailure(const StoreError& e)
{
    return CloudError::local(e.localizedDescription());
}

// A batch file as it is on disk: never through a link, never larger than a batch may be.
Expected<std::unique_ptr<MirrorBatchReader>, QString> openBatchFile(const QString& path)
{
    auto file = SyncFileIO::openRegular(path, MirrorBatch::maxFileBytes);
    if (!file)
        return unexpected(file.error());
    return MirrorBatchReader::open(std::move(*file));
}

// What tells a batch file's later versions from the one left for later.
QString batchFileSignature(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1@%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

// A stamp's wall time as a reader of the log expects it.
QString stampDate(const QString& stamp)
{
    return QDateTime::fromMSecsSinceEpoch(HybridClock::wallTimeMs(stamp).value_or(0), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

// What the tests set in place of the import's limits (0: the default).
struct Limits {
    qint64 bytesPerImport = 0;
    qint64 changesPerPage = 0;
};

Limits& testLimits()
{
    static Limits limits;
    return limits;
}

qint64 orDefault(qint64 set, qint64 fallback)
{
    return set > 0 ? set : fallback;
}

} // namespace

namespace mirror_importer_testing {
void setBytesPerImport(qint64 bytes)
{
    testLimits().bytesPerImport = bytes;
}
void setChangesPerPage(qint64 changes)
{
    testLimits().changesPerPage = changes;
}
} // namespace mirror_importer_testing

MirrorImporter::MirrorImporter(ModelContainer& container, MirrorImportJournal& journal, HybridClock& clock,
                               QString deviceID, Report report)
    : m_container(container),
      m_journal(journal),
      m_clock(clock),
      m_device(deviceID.toUpper()),
      m_report(std::move(report))
{
}

void MirrorImporter::hold(const QString& path, const QString& fileSignature, const QString& why)
{
    m_held.insert(path, fileSignature);
    const QFileInfo file(path);
    m_report(QStringLiteral("held:%1/%2").arg(path, fileSignature),
             QStringLiteral("CLOUDKIT import : lot %1/%2 pas encore utilisable, repris quand il le sera — %3")
                 .arg(file.dir().dirName(), file.fileName(), why));
}

const RecordType* MirrorImporter::typeNamed(const QString& name) const
{
    for (const RecordType* type : m_container.configuration(0).types) {
        if (type->name() == name)
            return type;
    }
    return nullptr;
}

std::vector<MirrorImporter::Pending> MirrorImporter::pending(
    const QString& mirrorDir, qint64 ownBatchesThrough, const QHash<QString, MirrorImportJournal::Progress>& progress)
{
    std::vector<Pending> batches;
    const QDir mirror(mirrorDir);
    for (const QString& folder : mirror.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (!SyncFolder::isUuidName(folder)) {
            m_report(QStringLiteral("folder:") + folder,
                     QStringLiteral("CLOUDKIT import : dossier ignoré (pas un identifiant d'appareil) : ") + folder);
            continue;
        }
        const QString device = folder.toUpper();
        const MirrorImportJournal::Progress done = progress.value(device);
        // This computer's own batches only when they came from an earlier store file.
        const qint64 last = device == m_device ? ownBatchesThrough : std::numeric_limits<qint64>::max();
        if (done.cursor >= last)
            continue;
        const QDir deviceDir(mirror.filePath(folder));
        std::vector<qint64> sequences;
        for (const QString& name : deviceDir.entryList(QDir::Files | QDir::NoSymLinks)) {
            const qint64 sequence = MirrorBatch::sequenceOfFileName(name);
            if (sequence == 0)
                m_report(QStringLiteral("file:") + deviceDir.filePath(name),
                         QStringLiteral("CLOUDKIT import : fichier ignoré (pas un numéro de lot) : %1/%2")
                             .arg(folder, name));
            else if (sequence > done.cursor && sequence <= last && !done.above.contains(sequence))
                sequences.push_back(sequence);
        }
        std::sort(sequences.begin(), sequences.end());
        for (qint64 sequence : sequences)
            batches.push_back({device, sequence, deviceDir.filePath(MirrorBatch::fileName(sequence))});
    }
    return batches;
}

QHash<QString, MirrorImportJournal::Progress> MirrorImporter::advance(
    const QHash<QString, MirrorImportJournal::Progress>& progress,
    const std::vector<std::pair<QString, qint64>>& applied)
{
    QHash<QString, MirrorImportJournal::Progress> changed;
    for (const auto& [device, sequence] : applied) {
        if (!changed.contains(device))
            changed.insert(device, progress.value(device));
        changed[device].above.insert(sequence);
    }
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        MirrorImportJournal::Progress& p = it.value();
        while (p.above.remove(p.cursor + 1))
            ++p.cursor;
        if (!p.above.isEmpty())
            m_report(QStringLiteral("gap:%1/%2").arg(it.key()).arg(p.cursor + 1),
                     QStringLiteral("CLOUDKIT import : lot %1/%2 attendu ; les suivants sont appliqués sans lui, il le "
                                    "sera à son arrivée")
                         .arg(it.key(), MirrorBatch::fileName(p.cursor + 1)));
    }
    return changed;
}

std::optional<QString> MirrorImporter::problem(const MirrorBatch::Change& change) const
{
    const RecordType* type = typeNamed(change.recordType);
    if (!type)
        return QStringLiteral("type d'enregistrement inconnu : ") + change.recordType;
    if (!SyncFolder::isUuidName(change.name))
        return QStringLiteral("nom d'enregistrement invalide");
    if (!HybridClock::isValid(change.clock))
        return QStringLiteral("horloge invalide");
    if (!change.unusableColumns.isEmpty())
        return QStringLiteral("valeur illisible : ") + change.unusableColumns.join(QStringLiteral(", "));
    for (const auto& [column, value] : change.values) {
        const int index = type->columnIndex(column);
        if (index < 0)
            continue; // a column of a newer program
        auto stored = MirrorBatch::stored(*type, index, value);
        if (!stored)
            return stored.error();
        // Held to the same limits as the exchange document: a count no history can reach
        // would make every total built on it wrong, on every computer.
        const double number = std::holds_alternative<qint64>(*stored) ? double(std::get<qint64>(*stored))
            : std::holds_alternative<double>(*stored)                 ? std::get<double>(*stored)
                                                                      : 0;
        if (!RecordValueRanges::allows(column, number))
            return QStringLiteral("valeur hors limites pour %1.%2").arg(type->name(), column);
    }
    return std::nullopt;
}

void MirrorImporter::noteFuture(const MirrorBatch::Change& change, qint64 nowMs)
{
    if (HybridClock::bounded(change.clock, nowMs) == change.clock)
        return;
    m_report(QStringLiteral("future:%1/%2").arg(change.name, change.clock),
             QStringLiteral("CLOUDKIT import : %1 %2 daté du %3, dans le futur : gardé à cette date, la même sur "
                            "chaque appareil ; l'horloge d'ici n'avance pas jusque-là")
                 .arg(change.recordType, change.name.toUpper(), stampDate(change.clock)));
}

void MirrorImporter::noteOlder(Tally& tally, const MirrorBatch::Change& change, const QString& kept)
{
    // A few examples are enough for the log: a new computer may meet many.
    if (tally.older++ < 3)
        tally.olderExamples << QStringLiteral("%1 %2 datée du %3, ici du %4")
                                   .arg(change.recordType, change.name.toUpper(), stampDate(change.clock),
                                        stampDate(kept));
}

Expected<void, StoreError> MirrorImporter::removeCovered(const MirrorDeletions& deletions,
                                                         MirrorImportJournal::Plan& plan, QStringList& changedTypes)
{
    QHash<const RecordType*, std::vector<std::shared_ptr<PersistentModel>>> byType;
    for (const MirrorDeletions::Covered& covered : deletions.alsoDeleted())
        byType[covered.type].push_back(covered.object);
    ModelContext& context = m_container.mainContext();
    for (auto it = byType.cbegin(); it != byType.cend(); ++it) {
        std::vector<qint64> rows;
        for (const auto& object : it.value())
            rows.push_back(object->persistentModelID().rowID);
        auto states = MirrorTables::statesByRow(m_container.database(0), it.key()->name(), rows);
        if (!states)
            return unexpected(states.error());
        for (const auto& object : it.value()) {
            context.remove(object);
            // A record that never travelled has no name to keep: its journal entry goes with it.
            if (const auto state = states->constFind(object->persistentModelID().rowID); state != states->constEnd())
                plan.others.push_back({state->name, it.key()->name(), 0, state->clock, true});
        }
        changedTypes << it.key()->name();
    }
    return {};
}

MirrorImporter::Result MirrorImporter::run(const QString& mirrorDir)
{
    Result result;
    SqliteDatabase& db = m_container.database(0);
    auto cursors = MirrorTables::cursors(db);
    auto appliedAbove = MirrorTables::appliedAfterCursors(db);
    auto ownThrough = MirrorTables::value(db, MirrorTables::ownBatchesThroughKey);
    if (!cursors || !appliedAbove || !ownThrough) {
        result.error = storeFailure(!cursors            ? cursors.error()
                                        : !appliedAbove ? appliedAbove.error()
                                                        : ownThrough.error());
        return result;
    }
    Pass pass;
    for (auto it = cursors->begin(); it != cursors->end(); ++it)
        pass.progress[it.key()].cursor = it.value();
    for (auto it = appliedAbove->begin(); it != appliedAbove->end(); ++it)
        pass.progress[it.key()].above = it.value();
    pass.wallMs = Clock::now().toMSecsSinceEpoch();
    pass.nowMs = m_clock.correctedMs(pass.wallMs);

    qint64 bytesRead = 0;
    const auto finish = [&result, &pass] {
        result.changedTypes.removeDuplicates();
        result.changedTypes.sort();
        if (!pass.rejected.empty() && !result.error && !result.retry)
            result.error = CloudError::partial(
                QStringLiteral("%1 enregistrement(s) refusé(s) à l'import.").arg(pass.rejected.size()),
                std::move(pass.rejected));
        return result;
    };
    for (const Pending& batch : pending(mirrorDir, ownThrough->value_or(QString()).toLongLong(), pass.progress)) {
        const QString signature = batchFileSignature(batch.path);
        if (m_held.value(batch.path) == signature)
            continue; // unchanged since it could not be used
        // A first import of a long history goes in several steps.
        if (bytesRead >= orDefault(testLimits().bytesPerImport, defaultBytesPerImport)) {
            result.more = true;
            break;
        }
        // A sync tool may still be writing it, or a newer program wrote it: it is read
        // again once it changes, and the later batches do not wait for it.
        auto reader = openBatchFile(batch.path);
        if (reader
            && ((*reader)->header().device.toUpper() != batch.device || (*reader)->header().sequence != batch.sequence))
            reader = unexpected(QStringLiteral("appareil ou numéro différent du nom du fichier"));
        if (!reader) {
            hold(batch.path, signature, reader.error());
            continue;
        }
        bytesRead += QFileInfo(batch.path).size();
        const MirrorBatch& header = (*reader)->header();
        // Its word counts from its own time, as this computer's own: its offset added back.
        if (const auto said = header.clockAhead.constFind(m_device); said != header.clockAhead.constEnd())
            m_clock.takeReport(batch.device, *said + header.clockOffsetMs, pass.wallMs);
        pass.writerOffsetMs = header.clockOffsetMs;
        Tally tally;
        do {
            auto page = (*reader)->next(orDefault(testLimits().changesPerPage, defaultChangesPerPage), bytesPerPage);
            if (!page) {
                // What its pages applied so far stays: they apply again unchanged.
                hold(batch.path, signature, page.error());
                break;
            }
            const bool last = (*reader)->atEnd();
            if (!applyPage(*page, last ? &batch : nullptr, pass, tally, result))
                return finish();
            if (last) {
                reportBatch(batch, tally);
                // Read again at the next start, or once its file changes.
                if (!tally.unknownTypes.isEmpty())
                    m_held.insert(batch.path, signature);
            }
        } while (!(*reader)->atEnd());
    }
    return finish();
}

void MirrorImporter::reportBatch(const Pending& batch, Tally& tally)
{
    const QString batchName = QStringLiteral("%1/%2").arg(batch.device, MirrorBatch::fileName(batch.sequence));
    if (tally.refused > 0) {
        tally.refusedWhy.removeDuplicates();
        m_report(
            QStringLiteral("refused:") + batchName,
            QStringLiteral("CLOUDKIT import : lot %1 : %2 enregistrement(s) invalide(s) écarté(s) pour de bon (%3)")
                .arg(batchName)
                .arg(tally.refused)
                .arg(tally.refusedWhy.join(QStringLiteral(" ; "))));
    }
    if (tally.older > 0)
        m_report(QStringLiteral("older:") + batchName,
                 QStringLiteral("CLOUDKIT import : lot %1 : %2 modification(s) plus ancienne(s) que la version de cet "
                                "ordinateur, écartée(s) (%3%4)")
                     .arg(batchName)
                     .arg(tally.older)
                     .arg(tally.olderExamples.join(QStringLiteral(" ; ")),
                          tally.older > tally.olderExamples.size() ? QStringLiteral(" ; …") : QString()));
    if (!tally.unknownTypes.isEmpty()) {
        tally.unknownTypes.removeDuplicates();
        m_report(QStringLiteral("unknown:") + batchName,
                 QStringLiteral("CLOUDKIT import : lot %1 : type(s) inconnu(s) %2, gardé pour une version plus récente")
                     .arg(batchName, tally.unknownTypes.join(QStringLiteral(", "))));
    }
}

bool MirrorImporter::applyPage(std::vector<MirrorBatch::Change>& changes, const Pending* ending, Pass& pass,
                               Tally& tally, Result& result)
{
    SqliteDatabase& db = m_container.database(0);
    // The latest change of each record of the page. A batch with records of a type this
    // program does not know is applied for the rest and kept for a later version.
    QHash<QString, const MirrorBatch::Change*> winners;
    for (auto& change : changes) {
        if (auto why = problem(change)) {
            pass.rejected.push_back(
                {change.name.isEmpty() ? change.recordType : change.name, int(CloudError::invalidArguments), *why});
            if (!typeNamed(change.recordType)) {
                tally.unknownTypes << change.recordType;
            } else {
                ++tally.refused;
                tally.refusedWhy << *why;
            }
            continue;
        }
        m_clock.learn(change.clock, pass.wallMs, pass.writerOffsetMs);
        const QString name = change.name.toUpper();
        const auto* current = winners.value(name);
        if (!current || current->clock < change.clock)
            winners.insert(name, &change);
    }
    // What the page taught the clock counts for the rest of the import.
    pass.nowMs = m_clock.correctedMs(pass.wallMs);
    for (const auto* change : winners)
        noteFuture(*change, pass.nowMs);
    std::vector<std::pair<QString, qint64>> applied;
    if (ending && tally.unknownTypes.isEmpty())
        applied.push_back({ending->device, ending->sequence});

    auto states = MirrorTables::statesByName(db, winners.keys());
    auto unexported = MirrorTables::unexportedSaves(db);
    auto head = MirrorTables::journalHead(db);
    if (!states || !unexported || !head) {
        result.error = storeFailure(!states ? states.error() : !unexported ? unexported.error() : head.error());
        return false;
    }

    MirrorImportJournal::Plan plan;
    plan.progress = advance(pass.progress, applied);
    const QHash<QString, MirrorImportJournal::Progress> advanced = plan.progress;
    plan.journalHead = *head;
    struct Target {
        qint64 rowID;
        const MirrorBatch::Change* change;
    };
    QHash<const RecordType*, std::vector<Target>> onRows;
    std::vector<const MirrorBatch::Change*> inserts;
    QStringList replaced;
    for (auto it = winners.begin(); it != winners.end(); ++it) {
        const MirrorBatch::Change& change = *it.value();
        // Seen, applied or not: a change kept here must still be stamped after it.
        m_clock.observe(change.clock, pass.nowMs);
        const auto state = states->find(it.key());
        if (state != states->end() && state->clock >= change.clock) {
            // This store has this change already, or a later one.
            if (state->clock > change.clock)
                noteOlder(tally, change, state->clock);
            continue;
        }
        const qint64 rowID = state != states->end() && !state->deleted ? state->rowID : 0;
        if (rowID > 0) {
            const QString key = MirrorTables::rowKey(change.recordType, rowID);
            const auto saved = unexported->find(key);
            if (saved != unexported->end() && !pass.replacedSaves.contains(key)) {
                // Changed here too, not sent yet: the two saves' stamps decide, as they will
                // on the other computers once ours goes out.
                const QString ours = m_clock.stampSave(m_clock.correctedMs(*saved), state->clock);
                if (ours > change.clock) {
                    noteOlder(tally, change, ours);
                    continue;
                }
                replaced << key;
                m_report(QStringLiteral("replaced:%1/%2").arg(it.key(), change.clock),
                         QStringLiteral("CLOUDKIT import : modification non envoyée de %1 %2 (enregistrée le %3) "
                                        "remplacée par une plus récente d'un autre appareil (%4)")
                             .arg(change.recordType, it.key(), stampDate(ours), stampDate(change.clock)));
            }
        }
        const RecordType* type = typeNamed(change.recordType);
        if (rowID > 0)
            onRows[type].push_back({rowID, &change});
        else if (!change.deleted)
            inserts.push_back(&change);
        else
            plan.others.push_back({it.key(), change.recordType, 0, change.clock, true});
    }

    ModelContext& context = m_container.mainContext();
    std::vector<const MirrorBatch::Change*> applying(inserts.begin(), inserts.end());
    for (auto it = onRows.cbegin(); it != onRows.cend(); ++it) {
        for (const Target& t : it.value())
            applying.push_back(t.change);
    }
    // Weighed before the page changes anything: what the store held is what a tombstone of the
    // page is new to. A version a deletion covers is not taken, and the record goes; its clock
    // is kept, so that only a later version brings it back (and is weighed in turn).
    const MirrorDeletions deletions(context, applying, m_container.configuration(0).types,
                                    {m_clock, *unexported, pass.writerOffsetMs});
    QStringList changedTypes;
    for (auto it = onRows.begin(); it != onRows.end(); ++it) {
        const RecordType& type = *it.key();
        std::vector<qint64> ids;
        for (const Target& t : it.value())
            ids.push_back(t.rowID);
        auto objects = context.fetchRows(type, ids);
        if (!objects) {
            context.rollback();
            result.error = storeFailure(objects.error());
            return false;
        }
        QHash<qint64, std::shared_ptr<PersistentModel>> byRow;
        for (auto& object : *objects)
            byRow.insert(object->persistentModelID().rowID, object);
        for (const Target& t : it.value()) {
            const QString name = t.change->name.toUpper();
            auto object = byRow.value(t.rowID);
            if (t.change->deleted || deletions.covers(*t.change)) {
                if (object)
                    context.remove(object);
                plan.others.push_back({name, type.name(), 0, t.change->clock, true});
            } else if (object) {
                MirrorBatch::applyTo(type, *object, *t.change);
                plan.others.push_back({name, type.name(), t.rowID, t.change->clock, false, pass.writerOffsetMs});
            } else {
                inserts.push_back(t.change); // the row went meanwhile: the record comes back
            }
            changedTypes << type.name();
        }
    }
    for (const auto* change : inserts) {
        const RecordType& type = *typeNamed(change->recordType);
        if (deletions.covers(*change)) {
            plan.others.push_back({change->name.toUpper(), type.name(), 0, change->clock, true});
            continue;
        }
        std::shared_ptr<PersistentModel> object(type.makeEmpty().release());
        MirrorBatch::applyTo(type, *object, *change);
        context.insert(object);
        plan.inserted.push_back({change->name.toUpper(), type.name(), 0, change->clock, false, pass.writerOffsetMs});
        changedTypes << type.name();
    }
    if (auto removed = removeCovered(deletions, plan, changedTypes); !removed) {
        context.rollback();
        result.error = storeFailure(removed.error());
        return false;
    }
    plan.clock = m_clock.last();
    plan.clockLearnt = m_clock.learntText();
    m_journal.setPlan(std::move(plan));

    auto conflicted = [&result](const StoreError& e) {
        result.retry = e.message == MirrorImportJournal::changedMeanwhile;
        if (!result.retry)
            result.error = storeFailure(e);
        return false;
    };
    if (context.hasChanges()) {
        if (auto saved = context.save(); !saved) {
            context.rollback();
            return conflicted(saved.error());
        }
    }
    if (!m_journal.planWritten()) {
        if (auto written = m_journal.writePlan(db); !written)
            return conflicted(written.error());
    }
    for (auto it = advanced.begin(); it != advanced.end(); ++it)
        pass.progress[it.key()] = it.value();
    for (const QString& key : replaced)
        pass.replacedSaves.insert(key);
    result.changedTypes << changedTypes;
    return true;
}

} // namespace tirn

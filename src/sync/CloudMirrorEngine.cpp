#include "sync/CloudMirrorEngine.h"

#include "base/DebugLog.h"
#include "base/ProcessLog.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/SqliteChangeJournal.h"
#include "model/store/TextParts.h"
#include "sync/MirrorImportJournal.h"
#include "sync/MirrorImporter.h"
#include "sync/MirrorTables.h"
#include "sync/SyncFileIO.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

CloudError storeFailure(const StoreError& e)
{
    return CloudError::local(e.localizedDescription());
}

// The whole file or nothing under its final name: the sync tool never carries half a batch.
// Returns 0 or the errno of the failure.
int writeBatchFile(const QString& folder, qint64 sequence, const QByteArray& body)
{
    return SyncFileIO::writeAtomically(folder, MirrorBatch::fileName(sequence), body);
}

void logFailure(const QString& category, const QString& message)
{
    debugLog(message, QStringLiteral("SYNC"));
    ProcessLog::write(ProcessLog::cloudSubsystem, category, ProcessLog::Level::error, message);
}

} // namespace

CloudMirrorEngine::CloudMirrorEngine(StoreConfiguration store, SyncFolder folder, QString deviceID)
    : m_store(std::move(store)),
      m_folder(std::move(folder)),
      m_device(deviceID.toUpper()),
      m_clock(m_device),
      m_journal(std::make_shared<MirrorImportJournal>())
{
}

CloudMirrorEngine::~CloudMirrorEngine() = default;

SqliteDatabase& CloudMirrorEngine::db()
{
    return m_container->database(0);
}

QString CloudMirrorEngine::ownFolder() const
{
    const QString mirror = m_folder.mirrorDir();
    return mirror.isEmpty() ? QString() : QDir(mirror).filePath(m_device);
}

std::optional<CloudError> CloudMirrorEngine::folderError() const
{
    const QString chosen = m_folder.root().value_or(QString());
    switch (m_folder.accountStatus()) {
    case SyncFolder::AccountStatus::available:
        return std::nullopt;
    case SyncFolder::AccountStatus::noAccount:
        return CloudError::cloud(CloudError::notAuthenticated,
                                 QStringLiteral("Aucun dossier de synchronisation n'est choisi."));
    case SyncFolder::AccountStatus::temporarilyUnavailable:
        return CloudError::cloud(CloudError::networkUnavailable,
                                 QStringLiteral("Le dossier de synchronisation est introuvable : ") + chosen);
    case SyncFolder::AccountStatus::restricted:
        return CloudError::cloud(CloudError::permissionFailure,
                                 QStringLiteral("Le dossier de synchronisation n'est pas accessible en écriture : ")
                                     + chosen);
    case SyncFolder::AccountStatus::couldNotDetermine:
        break;
    }
    return CloudError::cloud(CloudError::networkFailure,
                             QStringLiteral("Le dossier de synchronisation ne peut pas être lu."));
}

std::optional<CloudError> CloudMirrorEngine::makeOwnFolder()
{
    // Only our own folders are made, inside a root that exists.
    if (const int failure = m_folder.createInside(ownFolder()))
        return writeError(
            failure,
            QStringLiteral("Le dossier de cet appareil ne peut pas être créé dans le dossier de synchronisation."));
    return std::nullopt;
}

std::optional<CloudError> CloudMirrorEngine::readyError()
{
    if (auto opened = openStore(); !opened)
        return storeFailure(opened.error());
    return folderError();
}

CloudError CloudMirrorEngine::writeError(int errorNumber, const QString& what)
{
    const CloudError::Underlying underlying{std::nullopt, SyncFileIO::errnoText(errorNumber)};
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return CloudError::cloud(CloudError::quotaExceeded,
                                 QStringLiteral("Le disque du dossier de synchronisation est plein."), underlying);
    case EACCES:
    case EPERM:
    case EROFS:
        return CloudError::cloud(CloudError::permissionFailure, what, underlying);
    case ENOENT:
        return CloudError::cloud(CloudError::networkUnavailable, what, underlying);
    default:
        return CloudError::cloud(CloudError::networkFailure, what, underlying);
    }
}

void CloudMirrorEngine::reportOnce(const QString& key, const QString& message)
{
    if (m_reported.contains(key))
        return;
    m_reported.insert(key);
    logFailure(QStringLiteral("import"), message);
}

Expected<void, StoreError> CloudMirrorEngine::openStore()
{
    if (m_container)
        return {};
    StoreConfiguration config = m_store;
    config.journal = m_journal;
    auto opened = ModelContainer::open({std::move(config)});
    if (!opened)
        return unexpected(opened.error());
    m_container = std::move(*opened);
    m_importer = std::make_unique<MirrorImporter>(
        *m_container, *m_journal, m_clock, m_device,
        [this](const QString& key, const QString& message) { reportOnce(key, message); });
    if (auto gaps = MirrorTables::value(db(), MirrorTables::clockLearntKey); gaps && *gaps)
        m_clock.restoreLearnt(**gaps);
    auto last = MirrorTables::value(db(), MirrorTables::clockKey);
    if (last && *last && !m_clock.observe(**last))
        reportOnce(QStringLiteral("clock"),
                   QStringLiteral("CLOUDKIT : horloge enregistrée %1 dans le futur, ramenée à maintenant").arg(**last));
    publishClock();
    return {};
}

void CloudMirrorEngine::publishClock()
{
    m_store.clock->setOffsetMs(m_clock.offsetMs());
}

QStringList CloudMirrorEngine::watchedFolders() const
{
    const QString mirror = m_folder.mirrorDir();
    if (mirror.isEmpty() || !QDir(mirror).exists())
        return {};
    QStringList folders{mirror};
    for (const QString& name : QDir(mirror).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (SyncFolder::isUuidName(name) && name.toUpper() != m_device)
            folders << QDir(mirror).filePath(name);
    }
    return folders;
}

CloudMirrorEngine::Outcome CloudMirrorEngine::setUp()
{
    Outcome outcome;
    if ((outcome.error = readyError()))
        return outcome;
    if ((outcome.error = makeOwnFolder()))
        return outcome;
    // A store recreated (or restored) on this device must not number its batches again from
    // a point the other devices have already passed.
    qint64 highest = 0;
    for (const QString& name : QDir(ownFolder()).entryList(QDir::Files))
        highest = std::max(highest, MirrorBatch::sequenceOfFileName(name));
    auto stored = MirrorTables::value(db(), MirrorTables::exportSequenceKey);
    if (!stored) {
        outcome.error = storeFailure(stored.error());
        return outcome;
    }
    if (const qint64 known = stored->value_or(QString()).toLongLong(); known < highest) {
        if (auto r = readOwnBatchesBack(known, highest); !r) {
            outcome.error = storeFailure(r.error());
            return outcome;
        }
    }
    m_setUp = true;
    outcome.watchedFolders = watchedFolders();
    return outcome;
}

Expected<void, StoreError> CloudMirrorEngine::readOwnBatchesBack(qint64 known, qint64 highest)
{
    // This store holds this computer's batches up to `known`; the later ones were written from
    // a store file lost or replaced since (a restored copy, a new file): the import reads them
    // back like another computer's, or this computer's own later edits and deletions would
    // come back only in the older forms the other computers kept.
    SqliteDatabase& d = db();
    if (auto r = d.begin(); !r)
        return r;
    auto fail = [&d](StoreError e) {
        d.rollback();
        return unexpected(std::move(e));
    };
    auto cursors = MirrorTables::cursors(d);
    if (!cursors)
        return fail(cursors.error());
    if (cursors->value(m_device) < known) {
        if (auto r = MirrorTables::setCursor(d, m_device, known); !r)
            return fail(r.error());
    }
    if (auto r = MirrorTables::setValue(d, MirrorTables::ownBatchesThroughKey, QString::number(highest)); !r)
        return fail(r.error());
    // New batches are numbered after the ones already in the folder.
    if (auto r = MirrorTables::setValue(d, MirrorTables::exportSequenceKey, QString::number(highest)); !r)
        return fail(r.error());
    if (auto r = d.commit(); !r)
        return fail(r.error());
    debugLog(QStringLiteral("CLOUDKIT store recréé sur cet ordinateur : ses lots %1 à %2 sont relus depuis le dossier "
                            "de synchronisation")
                 .arg(known + 1)
                 .arg(highest),
             QStringLiteral("SYNC"));
    return {};
}

bool CloudMirrorEngine::hasPendingExport()
{
    if (!openStore())
        return true; // the export reports why it cannot run
    auto head = MirrorTables::journalHead(db());
    auto outbox = MirrorTables::hasOutbox(db());
    return !head || !outbox || *head > 0 || *outbox;
}

CloudMirrorEngine::Outcome CloudMirrorEngine::exportChanges()
{
    Outcome outcome;
    if (!hasPendingExport()) {
        outcome.ran = false;
        return outcome;
    }
    if ((outcome.error = readyError()))
        return outcome;
    if ((outcome.error = makeOwnFolder()))
        return outcome;
    for (;;) {
        auto built = buildNextBatch();
        if (!built) {
            outcome.error = storeFailure(built.error());
            return outcome;
        }
        if (!*built)
            break;
    }
    outcome.error = flushOutbox();
    return outcome;
}

std::optional<CloudError> CloudMirrorEngine::flushOutbox()
{
    auto pending = MirrorTables::outbox(db());
    if (!pending)
        return storeFailure(pending.error());
    for (const auto& [sequence, body] : *pending) {
        if (const int failure = writeBatchFile(ownFolder(), sequence, body))
            return writeError(failure, QStringLiteral("Écriture impossible dans le dossier de synchronisation."));
        if (auto r = MirrorTables::removeFromOutbox(db(), sequence); !r)
            return storeFailure(r.error());
    }
    return std::nullopt;
}

std::vector<std::pair<QString, SqlValue>> CloudMirrorEngine::travellingValues(const RecordType& type,
                                                                              const std::vector<SqlValue>& row)
{
    // Blobs are read one record at a time, as the batch is built: a chunk of the journal may
    // name thousands of recordings.
    auto values = MirrorBatch::travelling(type, row);
    const QString externalDir = ModelContainer::externalDataDir(m_store.filePath);
    for (auto it = values.begin(); it != values.end();) {
        const int index = type.columnIndex(it->first);
        if (!hasOption(type.columns()[size_t(index)].options, ColumnOption::externalStorage) || isNull(it->second)) {
            ++it;
            continue;
        }
        const auto path = ModelContainer::externalFilePath(externalDir, it->second);
        QFile file(path.value_or(QString()));
        it->second = std::monostate{};
        if (path && file.open(QIODevice::ReadOnly)) {
            if (file.size() > maxTravellingBlob) {
                // Left out, not emptied: the other devices keep whatever they have.
                reportOnce(QStringLiteral("blob:") + file.fileName(),
                           QStringLiteral("CLOUDKIT export : données de %1 trop volumineuses, envoyées sans elles")
                               .arg(type.name()));
                it = values.erase(it);
                continue;
            }
            it->second = file.readAll();
        }
        ++it;
    }
    return values;
}

Expected<bool, StoreError> CloudMirrorEngine::buildNextBatch()
{
    SqliteDatabase& d = db();
    if (auto r = d.begin(); !r)
        return unexpected(r.error());
    auto fail = [&d](StoreError e) {
        d.rollback();
        return unexpected(std::move(e));
    };
    auto chunk = MirrorTables::journalChunk(d, changesPerBatch);
    if (!chunk)
        return fail(chunk.error());
    if (chunk->empty()) {
        d.rollback();
        return false;
    }

    // Each row once, in the order it first changed; its current state is what travels.
    // A change is stamped with the time of its row's last save, not of this export: of two
    // edits made apart on two computers, the later one wins whichever is sent first.
    struct Row {
        const RecordType* type;
        qint64 rowID;
        qint64 firstSequence;
        qint64 savedAtMs;
    };
    std::vector<Row> rows;
    QHash<QString, QHash<qint64, size_t>> seen;
    QHash<QString, std::vector<qint64>> idsByType;
    for (const auto& entry : *chunk) {
        auto typeIt = std::find_if(m_store.types.begin(), m_store.types.end(),
                                   [&](const RecordType* t) { return t->name() == entry.recordType; });
        if (typeIt == m_store.types.end())
            continue;
        if (const auto known = seen[entry.recordType].find(entry.rowID); known != seen[entry.recordType].end()) {
            Row& row = rows[*known];
            row.savedAtMs = std::max(row.savedAtMs, entry.savedAtMs);
            continue;
        }
        seen[entry.recordType].insert(entry.rowID, rows.size());
        rows.push_back({*typeIt, entry.rowID, entry.sequence, entry.savedAtMs});
        idsByType[entry.recordType].push_back(entry.rowID);
    }

    QHash<QString, QHash<qint64, std::vector<SqlValue>>> current;
    QHash<QString, QHash<qint64, MirrorTables::RecordState>> states;
    for (const RecordType* type : m_store.types) {
        const auto ids = idsByType.value(type->name());
        if (ids.empty())
            continue;
        QStringList columns{SqliteDatabase::quoted(RecordType::primaryKeyColumn())};
        for (const auto& c : type->columns())
            columns << SqliteDatabase::quoted(c.name);
        QJsonArray list;
        for (qint64 id : ids)
            list.append(id);
        auto& byRow = current[type->name()];
        std::optional<StoreError> partsUnread;
        auto read = d.forEachRow(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (SELECT value FROM json_each(?))")
                .arg(columns.join(QStringLiteral(", ")), SqliteDatabase::quoted(type->name()),
                     SqliteDatabase::quoted(RecordType::primaryKeyColumn())),
            {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}, [&](std::vector<SqlValue>&& row) {
                const qint64 pk = std::get_if<qint64>(&row.front()) ? std::get<qint64>(row.front()) : 0;
                row.erase(row.begin());
                // What travels is the record: a long text kept in parts goes whole.
                if (auto whole = TextParts::readWhole(d, *type, pk, row); !whole) {
                    partsUnread = whole.error();
                    return false;
                }
                byRow.insert(pk, std::move(row));
                return true;
            });
        if (!read)
            return fail(read.error());
        if (partsUnread)
            return fail(*partsUnread);
        auto known = MirrorTables::statesByRow(d, type->name(), ids);
        if (!known)
            return fail(known.error());
        states.insert(type->name(), std::move(*known));
    }

    auto sequenceText = MirrorTables::value(d, MirrorTables::exportSequenceKey);
    if (!sequenceText)
        return fail(sequenceText.error());
    MirrorBatch batch;
    batch.device = m_device;
    batch.sequence = sequenceText->value_or(QString()).toLongLong() + 1;
    batch.clockOffsetMs = m_clock.offsetMs();
    batch.clockAhead = m_clock.aheadOfHere();
    qint64 cut = chunk->back().sequence;
    qint64 bytes = 0;
    std::vector<MirrorTables::RecordState> written;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (bytes > bytesPerBatch) {
            cut = rows[i].firstSequence - 1;
            break;
        }
        const Row& row = rows[i];
        const QString typeName = row.type->name();
        auto& byRow = current[typeName];
        const auto values = byRow.find(row.rowID);
        const bool exists = values != byRow.end();
        std::optional<MirrorTables::RecordState> state;
        if (auto it = states[typeName].find(row.rowID); it != states[typeName].end())
            state = *it;
        if (!exists && !state)
            continue; // inserted and deleted before it ever travelled
        if (!state)
            state = MirrorTables::RecordState{
                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), typeName, row.rowID, {}, false};
        // Saved at this computer's time as the clock counts it, brought to the others' time.
        const qint64 savedMs = m_clock.correctedMs(row.savedAtMs);
        state->clock = m_clock.stampSave(savedMs, state->clock);
        m_clock.observe(state->clock, savedMs);
        state->clockOffsetMs = batch.clockOffsetMs;
        MirrorBatch::Change change{typeName, state->name, state->clock, !exists, {}, {}};
        if (exists) {
            change.values = travellingValues(*row.type, *values);
            for (const auto& [column, value] : change.values)
                bytes += std::holds_alternative<QByteArray>(value) ? std::get<QByteArray>(value).size() * 4 / 3
                    : std::holds_alternative<QString>(value)       ? std::get<QString>(value).size() * 2
                                                                   : 8;
        } else {
            state->deleted = true;
            state->rowID = 0;
        }
        bytes += 160;
        written.push_back(*state);
        batch.changes.push_back(std::move(change));
    }
    if (auto r = MirrorTables::writeStates(d, written); !r)
        return fail(r.error());
    if (!batch.changes.empty()) {
        if (auto r = MirrorTables::addToOutbox(d, batch.sequence, batch.toJson()); !r)
            return fail(r.error());
        if (auto r = MirrorTables::setValue(d, MirrorTables::exportSequenceKey, QString::number(batch.sequence)); !r)
            return fail(r.error());
    }
    if (auto r = MirrorTables::setValue(d, MirrorTables::clockKey, m_clock.last()); !r)
        return fail(r.error());
    if (auto r = MirrorTables::setValue(d, MirrorTables::clockLearntKey, m_clock.learntText()); !r)
        return fail(r.error());
    if (auto r = SqliteChangeJournal::discardThrough(d, cut); !r)
        return fail(r.error());
    if (auto r = d.commit(); !r)
        return fail(r.error());
    return true;
}

CloudMirrorEngine::Outcome CloudMirrorEngine::importChanges()
{
    Outcome outcome;
    if ((outcome.error = readyError()))
        return outcome;
    // A save of this computer's landing while the import was planned makes it plan again;
    // what its pages committed before that stays written.
    QStringList changed;
    // What the import learnt of the other computers' clocks dates this computer's deletions.
    const auto published = qScopeGuard([this] { publishClock(); });
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto result = m_importer->run(m_folder.mirrorDir());
        changed << result.changedTypes;
        if (result.retry)
            continue;
        changed.removeDuplicates();
        changed.sort();
        outcome.error = result.error;
        outcome.changedTypes = changed;
        outcome.moreToImport = result.more;
        outcome.watchedFolders = watchedFolders();
        return outcome;
    }
    outcome.error = CloudError::local(
        QStringLiteral("L'import a été interrompu trois fois par des enregistrements de cet ordinateur."));
    changed.removeDuplicates();
    changed.sort();
    outcome.changedTypes = changed;
    return outcome;
}

} // namespace tirn

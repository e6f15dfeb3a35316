#include "dictation/InterruptedDictations.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/SerialQueue.h"
#include "base/WorkerPool.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/RecordingsFolder.h"
#include "media/AudioFileConverter.h"
#include "media/RecordingTail.h"
#include "model/PersistentModel.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/RecordWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <future>
#include <iterator>
#include <memory>

#include <qcoro/qcorofuture.h>
#include <sys/stat.h>

namespace tirn {

namespace {

const QString flowTag = QStringLiteral("FLOW");

// Never destroyed: a write may still be queued when the process ends.
SerialQueue& fileQueue()
{
    static SerialQueue* queue = new SerialQueue("tirn.interruptedDictations");
    return *queue;
}

// Decoding a long recording to learn its length takes a while: not on the process's shared pool.
QThreadPool& probePool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-recording-probe"), 1);
    return pool;
}

const QRegularExpression& recordingName()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^tirn-(?:recording|mac)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(m4a|json|"
        "tail)$"));
    return pattern;
}

// The recordings whose dictation waits for its save. Main thread.
QSet<QString>& awaitingSave()
{
    static QSet<QString> recordings;
    return recordings;
}

bool writeDescription(const QString& path, const QByteArray& json)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit();
}

bool isRegularFile(const QString& path, struct stat& st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QString InterruptedDictations::descriptionPath(const QString& recording)
{
    const QFileInfo info(recording);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".json"));
}

std::optional<QUuid> InterruptedDictations::dictationID(const QString& recording)
{
    const QString name = QFileInfo(recording).completeBaseName();
    // Earlier versions named the recordings "tirn-mac-": those left on the disk are found too.
    qsizetype prefix = 0;
    for (const QLatin1String known : {QLatin1String("tirn-recording-"), QLatin1String("tirn-mac-")}) {
        if (name.startsWith(known))
            prefix = known.size();
    }
    if (prefix == 0)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(name).mid(prefix));
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

void InterruptedDictations::describe(const QString& recording, const PendingMeta& meta)
{
    const QString path = descriptionPath(recording);
    const QByteArray json = meta.toJson();
    fileQueue().async([path, json] { (void)writeDescription(path, json); });
}

QFuture<bool> InterruptedDictations::describeFirst(const QString& recording, const PendingMeta& meta)
{
    const QString path = descriptionPath(recording);
    const QByteArray json = meta.toJson();
    auto written = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = written->future();
    written->start();
    fileQueue().async([path, json, written] {
        written->addResult(RecordingsFolder::ensureThisRun() && writeDescription(path, json));
        written->finish();
    });
    return future;
}

void InterruptedDictations::settled(const QString& recording)
{
    // On the worker, after a description it may still be writing; never on the window's thread,
    // whose paste of the dictation's text comes at this moment: a removal waits for the disk (for
    // long on a file system that discards what a removal frees). A run that ends before it leaves
    // a description whose dictation the next launch finds in the store, and only removes.
    const QString description = descriptionPath(recording);
    fileQueue().async([description] { QFile::remove(description); });
}

void InterruptedDictations::forget(const QString& recording)
{
    if (awaitingSave().contains(recording))
        return;
    // The recording first: a description left alone stands for nothing.
    const QString tail = RecordingTail::pathFor(recording);
    const QString description = descriptionPath(recording);
    fileQueue().async([recording, tail, description] {
        QFile::remove(recording);
        QFile::remove(tail);
        QFile::remove(description);
    });
}

bool InterruptedDictations::waitForFiles(std::chrono::steady_clock::time_point until)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> doneFuture = done->get_future();
    fileQueue().async([done] { done->set_value(); });
    return doneFuture.wait_until(until) == std::future_status::ready;
}

bool InterruptedDictations::keepNow(OfflineTranscriptionQueue& queue, const QString& recording, PendingMeta meta)
{
    if (!queue.enqueueInterrupted(recording, std::move(meta)))
        return false;
    settled(recording);
    return true;
}

void InterruptedDictations::forgetOnceSaved(const QString& recording, std::shared_ptr<PersistentModel> record,
                                            ModelContainer& container)
{
    awaitingSave().insert(recording);
    RecordWrites::whenWritten(container, std::move(record), &container, [recording] {
        awaitingSave().remove(recording);
        forget(recording);
    });
}

std::vector<InterruptedDictations::Leftover> InterruptedDictations::collect(const QString& folder,
                                                                            bool clearUndescribed)
{
    std::vector<Leftover> found;
    std::vector<qint64> changedAt;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return found;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = recordingName().match(name);
        if (!match.hasMatch())
            continue;
        const QString path = dir.filePath(name);
        struct stat st {};
        if (!isRegularFile(path, st))
            continue;
        if (match.captured(1) != QLatin1String("m4a")) {
            const QString recording = dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".m4a"));
            if (!QFileInfo::exists(recording))
                QFile::remove(path);
            continue;
        }
        // Without a description, no dictation was under way: the recording was kept already.
        const QString description = descriptionPath(path);
        const QString tail = RecordingTail::pathFor(path);
        if (!QFileInfo::exists(description)) {
            if (clearUndescribed) {
                QFile::remove(path);
                QFile::remove(tail);
            }
            continue;
        }
        // The end the file did not hold yet when its run ended goes into it.
        if (QFileInfo::exists(tail) && RecordingTail::foldInto(path, tail))
            isRegularFile(path, st);
        QFile file(description);
        const std::optional<PendingMeta> meta =
            file.open(QIODevice::ReadOnly) ? PendingMeta::fromJson(file.readAll()) : std::nullopt;
        const double duration = st.st_size > 0 ? AudioFileConverter::durationSeconds(path) : 0;
        if (duration <= 0 || !meta) {
            // Nothing that could be heard again, or no way to know how it was dictated.
            QFile::remove(path);
            QFile::remove(description);
            QFile::remove(tail);
            continue;
        }
        Leftover leftover;
        leftover.recording = path;
        leftover.meta = *meta;
        leftover.duration = duration;
        found.push_back(std::move(leftover));
        changedAt.push_back(qint64(st.st_mtim.tv_sec));
    }
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return changedAt[a] < changedAt[b]; });
    std::vector<Leftover> sorted;
    for (size_t i : order)
        sorted.push_back(std::move(found[i]));
    return sorted;
}

namespace {

// What a launch found: the folders of ended runs it holds meanwhile, and their dictations.
struct Found {
    std::vector<RecordingsFolder::Claim> claims;
    std::vector<InterruptedDictations::Leftover> leftovers;
};

std::shared_ptr<Found> findLeftovers()
{
    auto found = std::make_shared<Found>();
    found->claims = RecordingsFolder::claimEnded();
    for (const RecordingsFolder::Claim& claim : found->claims) {
        std::vector<InterruptedDictations::Leftover> ofRun = InterruptedDictations::collect(claim.folder(), true);
        std::move(ofRun.begin(), ofRun.end(), std::back_inserter(found->leftovers));
    }
    // Where an earlier version wrote its recordings. What no dictation describes there is left to
    // the temporary folder's own sweep.
    std::vector<InterruptedDictations::Leftover> earlier = InterruptedDictations::collect(AppPaths::tempDir(), false);
    std::move(earlier.begin(), earlier.end(), std::back_inserter(found->leftovers));
    return found;
}

// The folders of ended runs that nothing is left in go; the others stay for a later launch.
void releaseClaims(std::shared_ptr<Found> found)
{
    for (RecordingsFolder::Claim& claim : found->claims)
        claim.removeIfEmpty();
    found->claims.clear();
}

} // namespace

QCoro::Task<int> InterruptedDictations::recover(OfflineTranscriptionQueue& queue)
{
    QPointer<OfflineTranscriptionQueue> target(&queue);
    QFuture<std::shared_ptr<Found>> collecting = QtConcurrent::run(&probePool(), &findLeftovers);
    const std::shared_ptr<Found> found = co_await collecting;
    int kept = 0;
    for (const Leftover& leftover : found->leftovers) {
        if (!target)
            break;
        // A run may end between the dictation's save and the removal of its files: the store
        // says it is kept.
        const std::optional<QUuid> id = dictationID(leftover.recording);
        ModelContext* store = target->modelContext();
        if (id && store && OfflineTranscriptionQueue::fetchTranscription(*id, *store)) {
            QFile::remove(leftover.recording);
            QFile::remove(descriptionPath(leftover.recording));
            debugLog(QStringLiteral("APP dictée interrompue déjà enregistrée, enregistrement retiré (")
                         + QFileInfo(leftover.recording).fileName() + QLatin1Char(')'),
                     flowTag);
            continue;
        }
        PendingMeta meta = leftover.meta;
        if (meta.duration <= 0)
            meta.duration = leftover.duration;
        if (!target->enqueueInterrupted(leftover.recording, meta))
            continue;
        QFile::remove(descriptionPath(leftover.recording));
        ++kept;
        debugLog(QStringLiteral("APP dictée interrompue par la fin d'un lancement → file hors-ligne (")
                     + QFileInfo(leftover.recording).fileName() + QLatin1Char(')'),
                 flowTag);
    }
    QFuture<void> releasing = QtConcurrent::run(&probePool(), &releaseClaims, found);
    co_await releasing;
    co_return kept;
}

} // namespace tirn

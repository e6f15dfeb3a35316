/*
 * Reads folders on a pool of its own and hands finished, sorted rows back through a signal. Each
 * call to list takes a new ticket and runs read, which opens the folder and leaves filtering,
 * texts and sorting to readOpened; a later ticket, or the end of the lister, makes an older
 * reading stop. The calls probe, makeFolder and places share that pool and answer through a
 * callback tied to a context object. The first lister must be built on the main thread, since that
 * creates the icons the readings share.
 */
#include "ui/common/FolderLister.h"

#include "base/LocalFileNames.h"
#include "base/RunEnd.h"
#include "base/WorkerPool.h"
#include "ui/common/FileQuestion.h"
#include "ui/common/FixedFileIcons.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

// A folder on a slow mount may take seconds: its readings wait behind nothing else of the
// program's, and nothing else behind them.
QThreadPool& folderReadingPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-file-window"), 2);
    return pool;
}

// How many rows are read between two looks at whether the reading should stop.
constexpr int rowsBetweenStops = 256;

// Units are decimal, and one decimal is kept below 10: 1500 becomes 1.5 and reads "1,5 Ko", while
// 12345678 is divided twice and reads "12 Mo".
QString sizeText(qint64 bytes, const QLocale& french)
{
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 octet") : QStringLiteral("%1 octets").arg(bytes);
    static const char* const units[] = {"Ko", "Mo", "Go", "To"};
    double value = double(bytes);
    int unit = -1;
    // Values under 1000 have already returned, so the loop runs at least once and unit is a valid
    // index. It stops at the last unit, and larger sizes simply keep a longer number.
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return french.toString(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

// Follows links, so a link to a folder counts as a folder. Whatever exists and is not a folder, a
// device or a socket included, counts as a file.
FolderLister::PathKind kindAt(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return FolderLister::PathKind::missing;
    return S_ISDIR(st.st_mode) ? FolderLister::PathKind::folder : FolderLister::PathKind::file;
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && kindAt(LocalFileNames::encode(path)) == FolderLister::PathKind::folder;
}

// The mount points of /proc/self/mounts a person mounted or plugged in: removable volumes and
// network shares, not the system's own.
QStringList mountedVolumes()
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QStringList shares{QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                    QStringLiteral("smb3"), QStringLiteral("davfs")};
    // Shares mounted through FUSE are typed "fuse.<its program>".
    static const QStringList fuseShares{QStringLiteral("sshfs"), QStringLiteral("rclone")};
    QStringList volumes;
    // A machine with thousands of mounts (containers) is read no further than this.
    for (int line = 0; line < 2000 && !mounts.atEnd(); ++line) {
        const QList<QByteArray> fields = mounts.readLine().split(' ');
        if (fields.size() < 3)
            continue;
        // Spaces and tabs in a mount point are written as octal escapes ("\040").
        const QByteArray& written = fields[1];
        QByteArray point;
        for (qsizetype at = 0; at < written.size(); ++at) {
            bool escape = false;
            const int value = written[at] == '\\' ? written.mid(at + 1, 3).toInt(&escape, 8) : 0;
            // The escape is taken only when three characters follow the backslash. For "\040" the
            // octal value is 32, a space; at moves on by 3 and the loop's own step passes the last
            // digit.
            if (escape && at + 3 < written.size()) {
                point.append(char(value));
                at += 3;
            } else {
                point.append(written[at]);
            }
        }
        const QString folder = LocalFileNames::decode(point);
        const QString type = QString::fromLatin1(fields[2]);
        const bool removable = folder.startsWith(QLatin1String("/media/")) || folder.startsWith(QLatin1String("/mnt/"))
            || folder.startsWith(QLatin1String("/run/media/"));
        // The prefix "fuse." is 5 characters long, so "fuse.sshfs" is looked up as "sshfs".
        const bool share =
            shares.contains(type) || (type.startsWith(QLatin1String("fuse.")) && fuseShares.contains(type.mid(5)));
        if ((removable || share) && !volumes.contains(folder))
            volumes.append(folder);
    }
    return volumes;
}

// Asks the disk about each place, which can block on a slow mount, so it belongs on the pool. The
// order of the offers matters: a folder met twice keeps its first label, so a last folder that is
// also the home folder is listed once, as the last folder used.
QList<FolderPlace> findPlaces()
{
    QList<FolderPlace> places;
    QStringList seen;
    const auto offer = [&](const QString& label, const QString& folder) {
        const QString clean = QDir::cleanPath(folder);
        if (folder.isEmpty() || seen.contains(clean) || !isFolder(clean))
            return;
        seen.append(clean);
        places.append({label, clean});
    };
    const QString home = QDir::homePath();
    const QString last = FileQuestion::lastFolder();
    offer(QStringLiteral("Dernier dossier utilisé (%1)").arg(LocalFileNames::shown(QDir::toNativeSeparators(last))),
          last);
    offer(QStringLiteral("Dossier personnel"), home);
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
          QStandardPaths::MusicLocation, QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // A user folder the desktop does not set is the home folder itself.
        if (QDir::cleanPath(folder) != QDir::cleanPath(home))
            offer(QFileInfo(folder).fileName(), folder);
    }
    for (const QString& volume : mountedVolumes())
        offer(QStringLiteral("Volume %1").arg(LocalFileNames::shown(QFileInfo(volume).fileName())), volume);
    offer(QStringLiteral("Racine du système (/)"), QStringLiteral("/"));
    return places;
}

// Takes over the open folder and closes it on every way out, so the caller must not. The steps are
// reading, sorting, then building the completions, with looks at the stop in between.
FolderListing readOpened(DIR* folder, const FolderQuery& query, const FolderLister::Stop& stop)
{
    FolderListing listing;
    listing.folder = query.folder;
    // Emptying the entries keeps a half-read folder from passing for a whole one. An empty stop
    // function is allowed and means that only the end of the run interrupts.
    const auto stopped = [&] {
        if (!RunEnd::begun() && !(stop && stop()))
            return false;
        listing.state = FolderListing::State::stopped;
        listing.entries.clear();
        return true;
    };
    QVector<QRegularExpression> wildcards;
    // The expression made from a wildcard is anchored at both ends, so "*.txt" takes "a.txt" and
    // "A.TXT" but not "a.txt.bak".
    for (const QString& pattern : query.patterns)
        wildcards.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                            QRegularExpression::CaseInsensitiveOption));
    const QLocale french(QLocale::French, QLocale::France);
    const auto& kinds = static_cast<const FixedFileIcons&>(FolderLister::icons());
    // The descriptor belongs to the open folder and is valid until closedir. Looking names up
    // relative to it needs no full path and stays with this folder even if it is renamed
    // meanwhile.
    const int descriptor = ::dirfd(folder);
    int read = 0;
    for (;;) {
        if (++read % rowsBetweenStops == 0 && stopped()) {
            ::closedir(folder);
            return listing;
        }
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be cleared before each call. After an error the rows already read are kept
        // and sorted, with the state set to failed.
        errno = 0;
        const dirent* found = ::readdir(folder);
        if (!found) {
            if (errno != 0)
                listing.state = FolderListing::State::failed;
            break;
        }
        const char* raw = found->d_name;
        // Drops exactly "." and ".."; a name such as "..a" goes on to the hidden test.
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        if (raw[0] == '.' && !query.hidden)
            continue;
        // A link is shown as what it leads to; one that leads nowhere, as a file.
        struct stat st {};
        // The second look takes the link itself when its target can't be reached. A name that
        // fails both, for instance one deleted since readdir returned it, is left out.
        if (::fstatat(descriptor, raw, &st, 0) != 0 && ::fstatat(descriptor, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FolderEntry entry;
        entry.name = LocalFileNames::decode(QByteArray(raw));
        entry.folder = S_ISDIR(st.st_mode);
        if (!entry.folder && query.foldersOnly)
            continue;
        // Matched on the name as shown: the expressions read valid text only.
        entry.shown = LocalFileNames::shown(entry.name);
        if (!entry.folder && !wildcards.isEmpty()
            && std::none_of(wildcards.cbegin(), wildcards.cend(),
                            [&](const QRegularExpression& w) { return w.match(entry.shown).hasMatch(); }))
            continue;
        // A folder's size stays empty, which FolderListModel relies on to announce it as missing.
        if (!entry.folder)
            entry.size = sizeText(qint64(st.st_size), french);
        entry.kind = kinds.kind(entry.name, entry.folder);
        const QDateTime modified =
            QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        entry.modified = french.toString(modified, QStringLiteral("dd/MM/yyyy HH:mm"));
        listing.entries.append(std::move(entry));
    }
    ::closedir(folder);
    // Sorted by keys made once per name: comparing through the collator at each step takes
    // seconds over a folder of a few hundred thousand names.
    QCollator collator(french);
    // Runs of digits compare as numbers, so "page 2" comes before "page 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(listing.entries.size()));
    for (qsizetype i = 0; i < listing.entries.size(); ++i) {
        if (i % rowsBetweenStops == 0 && stopped())
            return listing;
        keys.emplace_back(collator.sortKey(listing.entries[i].shown), i);
    }
    // Folders come first, then collation order. Names the collator holds equal, such as "a" and
    // "A", fall back to plain comparison so that their order doesn't depend on how the disk
    // returned them. The comparison looks entries up by index, so they must stay in place until
    // the sort is over.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const FolderEntry& first = listing.entries[a.second];
        const FolderEntry& second = listing.entries[b.second];
        if (first.folder != second.folder)
            return first.folder;
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0 : first.name < second.name;
    });
    // The sort itself can't be interrupted, so a request that went stale meanwhile is caught here.
    if (stopped())
        return listing;
    QVector<FolderEntry> sorted;
    sorted.reserve(listing.entries.size());
    // Each index occurs once in the keys, so no entry is moved from twice.
    for (const auto& key : keys)
        sorted.append(std::move(listing.entries[key.second]));
    listing.entries = std::move(sorted);
    listing.completions.reserve(listing.entries.size());
    // Completions repeat the folder as it was typed: with a typedFolder of "src/", a folder named
    // "ui" gives "src/ui/".
    for (const FolderEntry& entry : listing.entries)
        listing.completions.append(query.typedFolder + entry.name + (entry.folder ? QStringLiteral("/") : QString()));
    // Plain string order, not the order of the rows, so a position in one list means nothing in
    // the other.
    std::sort(listing.completions.begin(), listing.completions.end());
    return listing;
}

} // namespace

FolderLister::FolderLister(QObject* parent) : QObject(parent), m_latest(std::make_shared<std::atomic<quint64>>(0))
{
    // Made here, on the main thread, before any reading asks for it: it takes the style's icons.
    icons();
}

FolderLister::~FolderLister()
{
    // A reading still running holds its own share of the counter; it finds a value other than its
    // ticket there and stops.
    m_latest->store(0);
}

const QAbstractFileIconProvider& FolderLister::icons()
{
    // One for the run, never destroyed: a reading may still ask it after the exit handlers.
    static auto* fixed = new FixedFileIcons;
    return *fixed;
}

// Blocks on the disk until the listing is done or stopped. A folder that can't be opened gives a
// listing without entries whose state says why.
FolderListing FolderLister::read(const FolderQuery& query, const Stop& stop)
{
    DIR* opened = ::opendir(LocalFileNames::encode(query.folder).constData());
    if (!opened) {
        FolderListing listing;
        listing.folder = query.folder;
        // What the folder's owner allows, as the system answers for this process.
        listing.state =
            errno == ENOENT || errno == ENOTDIR ? FolderListing::State::missing : FolderListing::State::unreadable;
        return listing;
    }
    return readOpened(opened, query, stop);
}

void FolderLister::list(const FolderQuery& query)
{
    // The ticket is kept twice: the atomic tells the worker to stop early, and m_asked lets the
    // handler drop a result that was finished before the worker noticed. If request 2 follows
    // request 1, the answer to 1 is ignored and m_reading stays true until 2 arrives.
    const quint64 ticket = ++m_asked;
    m_latest->store(ticket);
    m_reading = true;
    auto* watcher = new QFutureWatcher<std::shared_ptr<const FolderListing>>(this);
    // Connected before setFuture, so that even a reading that ends at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (ticket != m_asked)
            return;
        // Cleared before the signal: a slot that calls list again sets it back to true, and that
        // must last.
        m_reading = false;
        Q_EMIT listed(watcher->result());
    });
    // The task captures this copy instead of the lister, which may be destroyed while the reading
    // goes on.
    const std::shared_ptr<std::atomic<quint64>> latest = m_latest;
    watcher->setFuture(
        QtConcurrent::run(&folderReadingPool(), [query, latest, ticket]() -> std::shared_ptr<const FolderListing> {
            return std::make_shared<const FolderListing>(read(query, [&] { return latest->load() != ticket; }));
        }));
}

// The context owns the watcher and receives its signal, so done runs on the context's thread and
// is not called once the context is gone.
void FolderLister::probe(QObject* context, const QString& path, std::function<void(Probed)> done)
{
    auto* watcher = new QFutureWatcher<Probed>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&folderReadingPool(), [path] {
        const QByteArray bytes = LocalFileNames::encode(path);
        const qsizetype slash = bytes.lastIndexOf('/');
        // For "/home/new" the parent is "/home"; for "/new" the slash is at 0 and the parent must
        // be "/", not an empty path.
        const QByteArray parent = slash > 0 ? bytes.left(slash) : QByteArray("/");
        return Probed{kindAt(bytes), kindAt(parent)};
    }));
}

// Makes one level only, and done gets an empty string on success or the sentence to show on
// failure. As in probe, a context destroyed first means no answer, though the folder may still be
// made.
void FolderLister::makeFolder(QObject* context, const QString& path, std::function<void(QString)> done)
{
    auto* watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&folderReadingPool(), [path]() -> QString {
        // No look at the path beforehand: mkdir tests and creates in one step, and errno says what
        // stood in the way. The process's umask narrows the mode.
        if (::mkdir(LocalFileNames::encode(path).constData(), 0777) == 0)
            return {};
        switch (errno) {
        case EEXIST:
            return QStringLiteral("Un fichier ou un dossier porte déjà ce nom.");
        // ENOENT is about a missing parent and ENOTDIR about a file standing in the path, so the
        // sentence speaks of the folder meant to hold the new one.
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("Ce dossier n'existe pas.");
        case EACCES:
        case EPERM:
        case EROFS:
            return QStringLiteral("Ce dossier ne peut pas être créé ici : tu n'y as pas le droit d'écrire.");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("Ce dossier ne peut pas être créé : le disque est plein.");
        default:
            return QStringLiteral("Ce dossier ne peut pas être créé.");
        }
    }));
}

void FolderLister::places(QObject* context, std::function<void(QList<FolderPlace>)> done)
{
    auto* watcher = new QFutureWatcher<QList<FolderPlace>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    // The search starts afresh at each call, so volumes mounted since the last one are looked for
    // too.
    watcher->setFuture(QtConcurrent::run(&folderReadingPool(), [] { return findPlaces(); }));
}

} // namespace tirn

#include "ui/common/FolderLister.h"

#include "base/WorkerPool.h"
#include "ui/common/FixedFileIcons.h"

#include <QCollator>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent>

#include <algorithm>

#include <dirent.h>

namespace tirn {

namespace {

// A folder on a slow mount may take seconds: its readings wait behind nothing else of the
// program's, and nothing else behind them.
QThreadPool& folderReadingPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-file-window"), 2);
    return pool;
}

QString sizeText(qint64 bytes, const QLocale& french)
{
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 octet") : QStringLiteral("%1 octets").arg(bytes);
    static const char* const units[] = {"Ko", "Mo", "Go", "To"};
    double value = double(bytes);
    int unit = -1;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return french.toString(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

FolderLister::FolderLister(QObject* parent) : QObject(parent)
{
    // Made here, on the main thread, before any reading asks for it: it takes the style's icons.
    icons();
}

const QAbstractFileIconProvider& FolderLister::icons()
{
    // One for the run, never destroyed: a reading may still ask it after the exit handlers.
    static auto* fixed = new FixedFileIcons;
    return *fixed;
}

FolderListing FolderLister::read(const FolderQuery& query)
{
    FolderListing listing;
    listing.folder = query.folder;
    const QFileInfo folder(query.folder);
    if (!folder.isDir()) {
        listing.state = FolderListing::State::missing;
        return listing;
    }
    // What the folder's owner allows, as the system answers for this process (its readings
    // would otherwise find nothing and say so silently).
    if (DIR* opened = ::opendir(QFile::encodeName(query.folder).constData()))
        ::closedir(opened);
    else {
        listing.state = FolderListing::State::unreadable;
        return listing;
    }
    QVector<QRegularExpression> wildcards;
    for (const QString& pattern : query.patterns)
        wildcards.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                            QRegularExpression::CaseInsensitiveOption));
    const QLocale french(QLocale::French, QLocale::France);
    const QAbstractFileIconProvider& kinds = icons();
    QDirIterator it(query.folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        FolderEntry entry;
        entry.name = info.fileName();
        entry.folder = info.isDir();
        if (!entry.folder && query.foldersOnly)
            continue;
        if (!entry.folder && !wildcards.isEmpty()
            && std::none_of(wildcards.cbegin(), wildcards.cend(),
                            [&](const QRegularExpression& w) { return w.match(entry.name).hasMatch(); }))
            continue;
        if (!entry.folder)
            entry.size = sizeText(info.size(), french);
        entry.kind = kinds.type(info);
        entry.modified = french.toString(info.lastModified(), QStringLiteral("dd/MM/yyyy HH:mm"));
        listing.entries.append(std::move(entry));
    }
    QCollator collator(french);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(listing.entries.begin(), listing.entries.end(), [&](const FolderEntry& a, const FolderEntry& b) {
        if (a.folder != b.folder)
            return a.folder;
        return collator.compare(a.name, b.name) < 0;
    });
    listing.completions.reserve(listing.entries.size());
    for (const FolderEntry& entry : listing.entries)
        listing.completions.append(query.typedFolder + entry.name + (entry.folder ? QStringLiteral("/") : QString()));
    std::sort(listing.completions.begin(), listing.completions.end());
    return listing;
}

void FolderLister::list(const FolderQuery& query)
{
    const quint64 ticket = ++m_asked;
    m_reading = true;
    auto* watcher = new QFutureWatcher<std::shared_ptr<const FolderListing>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (ticket != m_asked)
            return;
        m_reading = false;
        Q_EMIT listed(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&folderReadingPool(), [query]() -> std::shared_ptr<const FolderListing> {
        return std::make_shared<const FolderListing>(read(query));
    }));
}

void FolderLister::probe(QObject* context, const QString& path, std::function<void(PathKind)> done)
{
    auto* watcher = new QFutureWatcher<PathKind>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&folderReadingPool(), [path] {
        const QFileInfo info(path);
        return !info.exists() ? PathKind::missing : info.isDir() ? PathKind::folder : PathKind::file;
    }));
}

} // namespace tirn

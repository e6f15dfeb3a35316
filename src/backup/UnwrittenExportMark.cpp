/*
 * Keeps a small file that lists the exports still under way, one percent-encoded path a line.
 * Adding or dropping a path reads the whole list, changes it and writes it back; one mutex is held
 * across those steps, so exports running side by side do not lose each other's lines. `take`
 * empties the list at launch, and `message` turns what it returned into the user's text.
 */
#include "backup/UnwrittenExportMark.h"

#include "base/AppPaths.h"
#include "base/Localization.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <mutex>

namespace tirn {

namespace {

// A few paths, not a document: what is read back is cut there.
constexpr qint64 maxMarkBytes = 64 * 1024;

std::mutex& markMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Each path percent-encoded: a file's name may hold a line break.
QStringList readTargets()
{
    QFile mark(UnwrittenExportMark::path());
    if (!mark.open(QIODevice::ReadOnly))
        return {};
    QStringList targets;
    // The newline that ends each entry leaves an empty last piece after the split, hence the check
    // below.
    for (const QByteArray& line : mark.read(maxMarkBytes).split('\n'))
        if (!line.isEmpty())
            targets << QUrl::fromPercentEncoding(line);
    return targets;
}

bool writeTargets(const QStringList& targets)
{
    // An empty list means no file at all. The second test makes a file that was already gone count
    // as success.
    if (targets.isEmpty())
        return QFile::remove(UnwrittenExportMark::path()) || !QFile::exists(UnwrittenExportMark::path());
    if (!AppPaths::ensureDir(AppPaths::appSupportDir()))
        return false;
    QByteArray lines;
    for (const QString& target : targets)
        lines += QUrl::toPercentEncoding(target) + '\n';
    // Replaced whole, and on the disk before the export reads anything: a power cut leaves either
    // mark, never half of one.
    QSaveFile mark(UnwrittenExportMark::path());
    return mark.open(QIODevice::WriteOnly) && mark.write(lines) == lines.size() && mark.commit();
}

} // namespace

QString UnwrittenExportMark::path()
{
    return QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("export-in-progress"));
}

bool UnwrittenExportMark::leave(const QString& target)
{
    std::lock_guard lock(markMutex());
    QStringList targets = readTargets();
    targets << target;
    return writeTargets(targets);
}

void UnwrittenExportMark::remove(const QString& target)
{
    std::lock_guard lock(markMutex());
    QStringList targets = readTargets();
    // Drops one occurrence: a target asked twice keeps its second line until that export ends too.
    // An unknown target leaves the file untouched.
    if (targets.removeOne(target))
        (void)writeTargets(targets);
}

QStringList UnwrittenExportMark::take()
{
    std::lock_guard lock(markMutex());
    QStringList targets = readTargets();
    // Takes every line, so a path left by the current run before this call would be reported as
    // unwritten too.
    QFile::remove(path());
    return targets;
}

QString UnwrittenExportMark::title()
{
    return L("Export non écrit");
}

QString UnwrittenExportMark::message(const QStringList& targets)
{
    QStringList named;
    for (const QString& target : targets)
        named << QDir::toNativeSeparators(target);
    if (named.size() == 1)
        return L("L'export vers « %1 » n'a pas été écrit : Tirn a été fermé avant. Tes données sont intactes ; "
                 "refais l'export pour avoir le fichier.")
            .arg(named.constFirst());
    return L("Les exports vers « %1 » n'ont pas été écrits : Tirn a été fermé avant. Tes données sont intactes ; "
             "refais l'export pour avoir les fichiers.")
        .arg(named.join(QStringLiteral(" », « ")));
}

} // namespace tirn

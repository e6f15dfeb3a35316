/*
 * Decides whether a folder may be deleted, then deletes it. Paths are first compared as cleaned
 * text, then the parent's real location is compared with the container's, which covers both ".."
 * and linked ancestors. removeInside() runs these tests itself before it touches the disk.
 */
#include "speech/local/ModelFolderRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tirn::ModelFolderRemoval {

namespace {

// A relative path becomes an empty string, which the callers reject, rather than being resolved
// against the current directory.
QString cleaned(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QString());
}

// The path with every existing ancestor's symbolic links resolved.
QString resolved(const QString& path)
{
    QString existing = path;
    QString rest;
    // Walks up to the nearest ancestor that exists, because canonicalFilePath() is empty for a
    // missing path. With only /a present, /a/b/c leaves "b/c" in rest, which is then joined to the
    // real /a.
    while (!existing.isEmpty() && existing != QLatin1String("/") && !QFileInfo::exists(existing)) {
        rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = QFileInfo(existing).path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString base = canonical.isEmpty() ? existing : canonical;
    return rest.isEmpty() ? base : QDir(base).filePath(rest);
}

bool isUnder(const QString& path, const QString& container)
{
    // The added slash keeps /models-old from passing as a child of /models.
    const QString prefix = container.endsWith(QLatin1Char('/')) ? container : container + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

} // namespace

bool isOwnFolderCandidate(const QString& path)
{
    const QString p = cleaned(path);
    if (p.isEmpty() || p == QLatin1String("/"))
        return false;
    const QString home = QDir::cleanPath(QDir::homePath());
    return p != home && !isUnder(home, p);
}

bool isStrictlyInside(const QString& path, const QString& container)
{
    const QString p = cleaned(path);
    const QString c = cleaned(container);
    if (p.isEmpty() || c.isEmpty() || !isOwnFolderCandidate(p) || !isUnder(p, c))
        return false;
    // The folder itself may be a link: what counts is where its parent really lies.
    const QString parent = resolved(QFileInfo(p).path());
    const QString realContainer = resolved(c);
    return parent == realContainer || isUnder(parent, realContainer);
}

bool removeInside(const QString& path, const QString& container)
{
    if (!isStrictlyInside(path, container))
        return false;
    const QFileInfo info(QDir::cleanPath(path));
    // isDir() follows links, so the link test comes first: a link is removed itself and its target
    // stays.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(info.filePath());
    return QDir(info.filePath()).removeRecursively();
}

} // namespace tirn::ModelFolderRemoval

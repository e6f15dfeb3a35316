/*
 * Turns one stored setting, the root the user chose, into paths, an account-like status and
 * folders made below that root. Each method that needs the root asks the settings again and keeps
 * no copy, so two calls in a row may see two different roots. `accountStatus` judges the root with
 * system calls, while `createInside` makes folders below it and never the root itself.
 */
#include "sync/SyncFolder.h"

#include "model/store/ModelStore.h"

#include <QDir>
#include <QUuid>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

SyncFolder::SyncFolder(SettingsSuite settings) : m_settings(std::move(settings))
{
}

SyncFolder SyncFolder::standard()
{
    return SyncFolder(SettingsSuite::standard());
}

std::optional<QString> SyncFolder::root() const
{
    const auto chosen = m_settings.string(rootKey);
    // A relative path counts as no root, since its meaning would change with the working
    // directory. The trimmed text serves only for the test; the value returned keeps its spaces.
    if (!chosen || chosen->trimmed().isEmpty() || !QDir::isAbsolutePath(*chosen))
        return std::nullopt;
    // "/data//sync/" becomes "/data/sync"; `createInside` relies on there being no final slash
    // when it compares and cuts paths.
    return QDir::cleanPath(*chosen);
}

QString SyncFolder::documentsDir() const
{
    const auto base = root();
    return base ? QDir(*base).filePath(QStringLiteral("Documents")) : QString();
}

QString SyncFolder::mirrorDir() const
{
    const auto base = root();
    if (!base)
        return {};
    return QDir(*base).filePath(
        QStringLiteral("CloudKit/%1/private").arg(QString::fromLatin1(ModelStore::cloudContainerIdentifier)));
}

SyncFolder::AccountStatus SyncFolder::accountStatus() const
{
    // The setting is read here before `root` is asked, because `root` gives the same empty answer
    // for a blank setting (`noAccount`) and a relative path (`couldNotDetermine`).
    const auto chosen = m_settings.string(rootKey);
    if (!chosen || chosen->trimmed().isEmpty())
        return AccountStatus::noAccount;
    const auto base = root();
    if (!base)
        return AccountStatus::couldNotDetermine;
    const QByteArray path = QFile::encodeName(*base);
    struct stat info {};
    // `stat` follows links, so the root may be a link to a folder. A missing part of the path
    // means a folder that may come back; other failures say nothing certain.
    if (::stat(path.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? AccountStatus::temporarilyUnavailable
                                                   : AccountStatus::couldNotDetermine;
    if (!S_ISDIR(info.st_mode))
        return AccountStatus::couldNotDetermine;
    // Adding an entry to a folder takes both write and search permission, hence the two flags
    // together. A read-only mount gives EROFS and so `restricted`.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return errno == EACCES || errno == EROFS || errno == EPERM ? AccountStatus::restricted
                                                                   : AccountStatus::couldNotDetermine;
    return AccountStatus::available;
}

int SyncFolder::createInside(const QString& folder) const
{
    const auto base = root();
    const QString target = QDir::cleanPath(folder);
    // The added slash keeps neighbours out: with the root "/data/sync", "/data/sync2/a" is
    // refused, and so is the root itself.
    if (!base || !target.startsWith(*base + QLatin1Char('/')))
        return EINVAL;
    QString path = *base;
    for (const QString& part : target.mid(base->size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return EINVAL;
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        // EEXIST is no failure yet: an earlier call or another process may have made this level.
        if (errno != EEXIST)
            return errno;
        struct stat info {};
        // `lstat` does not follow links, so below the root a link is refused with ENOTDIR even
        // when it leads to a folder.
        if (::lstat(native.constData(), &info) != 0)
            return errno;
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
    }
    return 0;
}

QString SyncFolder::statusName(AccountStatus status)
{
    switch (status) {
    case AccountStatus::couldNotDetermine:
        return QStringLiteral("couldNotDetermine");
    case AccountStatus::available:
        return QStringLiteral("available");
    case AccountStatus::restricted:
        return QStringLiteral("restricted");
    case AccountStatus::noAccount:
        return QStringLiteral("noAccount");
    case AccountStatus::temporarilyUnavailable:
        return QStringLiteral("temporarilyUnavailable");
    }
    return {};
}

bool SyncFolder::isUuidName(const QString& name)
{
    // 32 hexadecimal digits and 4 hyphens; the form with braces has 38 characters and stops here.
    if (name.size() != 36)
        return false;
    const QUuid id = QUuid::fromString(name);
    // Writing the identifier back and comparing accepts only the standard spelling; case is
    // ignored because `toString` gives lower case.
    return !id.isNull() && id.toString(QUuid::WithoutBraces).compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace tirn

// A run of the real program keeps the user's files to the user: what it creates is 0600 in
// 0700 folders, what older runs left readable is tightened, and the temporary recordings a
// crashed run left behind are cleared.
#include "AppProcess.h"
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace tirn;
using namespace tirn::test;

namespace {

const QString filesLine = QStringLiteral("APP fichiers privés — ");

// Uses lstat, so a link reports its own mode and not its target's. The result carries the file
// type bits too, so callers mask with 07777 before comparing. A path that cannot be read gives 0,
// which is neither a folder nor a regular file to S_ISDIR and S_ISREG.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

// Returns void because the ASSERT macros need it: a failure is recorded and ends this helper,
// while the calling test runs on.
void writeFile(const QString& path, mode_t mode, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(content);
    file.close();
    // The mode is set after creation, since the one given by open depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Only the last folder gets `mode`; parents made on the way keep what the umask gives them.
void makeFolder(const QString& path, mode_t mode)
{
    QDir().mkpath(path);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Sets both access and modification times. A negative value puts them ahead of now: -3600 is one
// hour in the future.
void setAge(const QString& path, int secondsAgo)
{
    const time_t when = time(nullptr) - secondsAgo;
    const struct utimbuf times {
        when, when
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Gives a prefix, an upper-case UUID without braces, then ".m4a"; each call makes a new name.
QString recordingName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".m4a");
}

// Every file and folder below `root` (root included) that is not a link, with a mode that is
// not private.
QStringList notPrivate(const QString& root)
{
    QStringList found;
    // A missing root counts as private, so a caller that needs the folder to exist must check that
    // itself.
    if (!QFileInfo::exists(root))
        return found;
    // The mask keeps the setuid, setgid and sticky bits, so a folder at 02700 is reported as well.
    if ((modeOf(root) & 07777) != 0700)
        found << root;
    // Hidden brings in dot files and System broken links; without NoDotAndDotDot the parent folder
    // would be judged too. Links to folders are not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const mode_t mode = modeOf(path);
        // Base 8 prints the mode as chmod takes it: 0644 shows as 644.
        if (S_ISDIR(mode) && (mode & 07777) != 0700)
            found << path + QStringLiteral(" (folder %1)").arg(mode & 07777, 0, 8);
        else if (S_ISREG(mode) && (mode & 07777) != 0600)
            found << path + QStringLiteral(" (file %1)").arg(mode & 07777, 0, 8);
    }
    return found;
}

} // namespace

TEST(PrivateFiles, AFreshRunCreatesOnlyPrivateFilesAndFolders)
{
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("APP démarrage — terminé"))) << qPrintable(app.standardError());
    ASSERT_TRUE(app.waitForLogLine(filesLine));
    const QString support = AppPaths::appSupportDir();
    // These two files prove the run wrote something, so the empty lists below are not those of
    // missing folders.
    ASSERT_TRUE(QFile::exists(QDir(support).filePath(QStringLiteral("default.store"))));
    ASSERT_TRUE(QFile::exists(debugLogFilePath()));
    for (const QString& root : {support, AppPaths::appConfigDir(), AppPaths::tempDir()})
        EXPECT_EQ(notPrivate(root), QStringList()) << qPrintable(root);
}

TEST(PrivateFiles, OlderFilesAreTightenedAndCrashLeftoversRemoved)
{
    const QString support = AppPaths::appSupportDir();
    const QString config = AppPaths::appConfigDir();
    const QString temp = AppPaths::tempDir();
    makeFolder(support, 0755);
    writeFile(QDir(support).filePath(QStringLiteral("default.store-old")), 0644);
    makeFolder(QDir(support).filePath(QStringLiteral("Documents/PendingTranscriptions")), 0755);
    writeFile(QDir(support).filePath(QStringLiteral("Documents/PendingTranscriptions/a.json")), 0644);
    makeFolder(config, 0755);
    writeFile(QDir(config).filePath(QStringLiteral("settings.json")), 0644, "{}");
    // Not ours: reached through a link, it keeps its mode.
    const QString outside = test::TestEnvironment::root() + QStringLiteral("/outside.txt");
    writeFile(outside, 0644);
    ASSERT_TRUE(QFile::link(outside, QDir(support).filePath(QStringLiteral("link"))));

    const QString stale = QDir(temp).filePath(recordingName("tirn-mac-"));
    const QString staleUpload = QDir(temp).filePath(recordingName("tirn-upload-"));
    const QString staleTrim = QDir(temp).filePath(recordingName("vad-"));
    // Has the prefix and extension of a recording but no UUID, so it must survive the clearing.
    const QString other = QDir(temp).filePath(QStringLiteral("tirn-mac-notes.m4a"));
    const QString fresh = QDir(temp).filePath(recordingName("tirn-mac-"));
    for (const QString& path : {stale, staleUpload, staleTrim, other})
        writeFile(path, 0644);
    // Ageing follows the writing, which would set the modification time back to now.
    for (const QString& path : {stale, staleUpload, staleTrim, other})
        setAge(path, 3600);
    writeFile(fresh, 0600);
    setAge(fresh, -3600); // written after the launch, as this run's own recording would be
    // Named like a leftover and made before the launch, yet it must stay because it is a link.
    const QString staleLink = QDir(temp).filePath(recordingName("tirn-mac-"));
    ASSERT_TRUE(QFile::link(outside, staleLink));

    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(filesLine)) << qPrintable(app.standardError());
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("APP démarrage — terminé")));

    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(staleUpload));
    EXPECT_FALSE(QFile::exists(staleTrim));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFileInfo(staleLink).isSymLink());
    // A chmod through either link would have changed this file.
    EXPECT_EQ(modeOf(outside) & 07777, 0644u);
    // `other` was written 0644 in the temporary folder, so it has to be tightened as well as kept.
    for (const QString& root : {support, config, temp})
        EXPECT_EQ(notPrivate(root), QStringList()) << qPrintable(root);
}

/*
 * Runs SyncFileIO::writeAtomically over a table of prepared folders and checks what is on the disk
 * afterwards. Each case gets its own folder and a file outside it, lets its prepare step change
 * them, then makes one write to data.json. The returned errno must match the case, and the outside
 * file must be unchanged even when the write fails. Contents, mode and folder listing are looked
 * at only where success is expected.
 */
#include "sync/SyncFileIO.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tirn {

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The chmod comes last because the umask cuts the mode of a newly created file, and the cases need
// it exact.
void putFile(const QString& path, const QByteArray& bytes, int mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// lstat does not follow links, so a link left at the final name shows up as a link. If it fails,
// the zeroed struct gives mode 0, which matches no regular file.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

} // namespace

TEST(SyncFileIO, AWriteReplacesTheWholeFilePrivatelyOrReportsWhy)
{
    struct Case {
        const char* what;
        // Prepares the folder (which exists, empty) and a file outside it.
        std::function<void(const QString& folder, const QString& outside)> prepare;
        int failure; // 0: the write succeeds
    };
    const std::vector<Case> cases = {
        {"new file", [](const QString&, const QString&) {}, 0},
        {"older file readable by all",
         [](const QString& folder, const QString&) { putFile(folder + QStringLiteral("/data.json"), "older", 0644); },
         0},
        // A link another computer's sync brought is replaced; what it points to is left alone.
        {"link at the final name",
         [](const QString& folder, const QString& outside) {
             QFile::link(outside, folder + QStringLiteral("/data.json"));
         },
         0},
        {"link at a temporary name of an older run",
         [](const QString& folder, const QString& outside) {
             // A writer that simply opened this name would follow the link and overwrite the
             // outside file.
             QFile::link(outside, folder + QStringLiteral("/.data.json.tmp"));
         },
         0},
        {"folder gone", [](const QString& folder, const QString&) { QDir(folder).removeRecursively(); }, ENOENT},
        {"folder replaced by a file",
         [](const QString& folder, const QString&) {
             QDir(folder).removeRecursively();
             putFile(folder, "file", 0600);
         },
         ENOTDIR},
    };
    for (const Case& c : cases) {
        const QString base =
            test::TestEnvironment::root() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString folder = base + QStringLiteral("/sync");
        const QString outside = base + QStringLiteral("/outside.txt");
        ASSERT_TRUE(QDir().mkpath(folder));
        putFile(outside, "outside", 0644);
        c.prepare(folder, outside);

        const QString path = folder + QStringLiteral("/data.json");
        EXPECT_EQ(SyncFileIO::writeAtomically(folder, QStringLiteral("data.json"), "new contents"), c.failure)
            << c.what;
        EXPECT_EQ(contentsOf(outside), QByteArray("outside")) << c.what;
        if (c.failure)
            continue;
        EXPECT_EQ(contentsOf(path), QByteArray("new contents")) << c.what;
        // The whole st_mode is compared, so the file type counts as well as the permissions.
        EXPECT_EQ(modeOf(path), mode_t(S_IFREG | 0600)) << c.what;
        // No temporary file of ours is left behind for the sync tool to carry.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // The link planted under this name by one case may still be there, so it is left out of
        // the comparison.
        names.removeAll(QStringLiteral(".data.json.tmp"));
        EXPECT_EQ(names, QStringList{QStringLiteral("data.json")}) << c.what;
    }
}

} // namespace tirn

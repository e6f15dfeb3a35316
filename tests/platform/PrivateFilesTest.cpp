// The passes that keep the application's files to the user, on a real folder tree.
#include "platform/PrivateFiles.h"

#include "base/AppPaths.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tirn {

namespace {

// lstat describes a link itself, not what it points to. The mask drops the file type and keeps the
// permission bits; a path that cannot be read gives 0, which matches none of the modes expected
// below.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// An ASSERT that fails in here returns from this helper only: the calling test goes on, with the
// failure recorded.
void make(const QString& path, mode_t mode, bool folder = false)
{
    if (folder) {
        ASSERT_TRUE(QDir().mkpath(path));
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The umask filters the mode at creation but not chmod, so this gives exactly the bits asked
    // for.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Removes what an earlier run left and returns the path without creating it; the test on created
// folders relies on that absence.
QString fresh(const char* name)
{
    const QString path = test::TestEnvironment::root() + QLatin1Char('/') + QString::fromLatin1(name);
    QDir(path).removeRecursively();
    return path;
}

} // namespace

TEST(PrivateFiles, OnlyTheNamesOurRunsGiveTemporaryFilesAreOurs)
{
    // QUuid writes its digits in lower case. The accepted names carry them in upper case, and the
    // toLower() rows must be refused.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const struct {
        QString name;
        bool ours;
    } cases[] = {
        {QStringLiteral("tirn-recording-") + id + QStringLiteral(".m4a"), true},
        {QStringLiteral("tirn-recording-") + id.toLower() + QStringLiteral(".m4a"), false},
        {QStringLiteral("tirn-mac-") + id + QStringLiteral(".m4a"), true},
        {QStringLiteral("tirn-upload-") + id + QStringLiteral(".m4a"), true},
        {QStringLiteral("vad-") + id + QStringLiteral(".m4a"), true},
        {QStringLiteral("tirn-mac-") + id.toLower() + QStringLiteral(".m4a"), false},
        {QStringLiteral("tirn-mac-") + id + QStringLiteral(".m4a.bak"), false},
        {QStringLiteral("tirn-mac-") + id + QStringLiteral(".wav"), false},
        {QStringLiteral("tirn-mac-notes.m4a"), false},
        {QStringLiteral("x-tirn-mac-") + id + QStringLiteral(".m4a"), false},
        {QStringLiteral("instance"), false},
        {QStringLiteral("tirn-mac-../") + id + QStringLiteral(".m4a"), false},
        {QStringLiteral("tirn-clipboard-") + id, true},
        {QStringLiteral("tirn-clipboard-") + id + QStringLiteral(".m4a"), false},
        {QStringLiteral("tirn-clipboard-notes"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivateFiles::isOurTemporaryName(c.name), c.ours) << qPrintable(c.name);
}

TEST(PrivateFiles, TighteningReachesEveryLevelAndNeverFollowsALink)
{
    const QString root = fresh("tighten");
    make(root, 0755, true);
    // mkpath also makes a and a/b, but make sets the mode of the last folder only, so those two
    // get theirs separately.
    make(root + QStringLiteral("/a/b/c"), 0755, true);
    ::chmod(QFile::encodeName(root + QStringLiteral("/a")).constData(), 0751);
    ::chmod(QFile::encodeName(root + QStringLiteral("/a/b")).constData(), 0750);
    make(root + QStringLiteral("/a/b/c/deep.json"), 0644);
    make(root + QStringLiteral("/top.store"), 0664);
    make(root + QStringLiteral("/mine-already"), 0600);
    make(root + QStringLiteral("/read-only"), 0444);
    const QString outside = fresh("outside");
    make(outside, 0755, true);
    make(outside + QStringLiteral("/theirs.txt"), 0644);
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/theirs.txt"), root + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/folder-link")));

    // Counts the entries changed: the root, a, a/b, a/b/c, deep.json, top.store and read-only make
    // 7. mine-already is 0600 from the start, and the two links do not count.
    EXPECT_EQ(PrivateFiles::tighten(root), 7);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/a")), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/a/b/c")), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/a/b/c/deep.json")), 0600u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/top.store")), 0600u);
    // 0444 loses the rights of group and others, and the owner does not gain the write bit.
    EXPECT_EQ(modeOf(root + QStringLiteral("/read-only")), 0400u);
    EXPECT_EQ(modeOf(outside), 0755u);
    EXPECT_EQ(modeOf(outside + QStringLiteral("/theirs.txt")), 0644u);
    EXPECT_EQ(PrivateFiles::tighten(root), 0) << "a second pass has nothing left to do";

    // A root that is itself a link is left alone.
    EXPECT_EQ(PrivateFiles::tighten(root + QStringLiteral("/folder-link")), 0);
    EXPECT_EQ(modeOf(outside), 0755u);
}

TEST(PrivateFiles, FoldersWeCreateArePrivateWhateverTheUmask)
{
    // Under umask 022 a folder requested with 0777 comes out as 0755, so 0700 on all three levels
    // has to come from ensureDir. The umask belongs to the whole process, hence its return to the
    // previous value.
    const mode_t previous = ::umask(022);
    const QString root = fresh("created");
    ASSERT_TRUE(AppPaths::ensureDir(root + QStringLiteral("/one/two")));
    ::umask(previous);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/one")), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/one/two")), 0700u);
}

} // namespace tirn

// The profile's guard is a lock on its own plain file: a link in that file's place (to a file of
// the user's, to another profile's guard) or another kind of file there is refused at once, said
// by name, and the file the link points to is left as it was.
#include "platform/ProfileLock.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tirn;

namespace {

QString lockFolder(const QString& name)
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

} // namespace

TEST(ProfileLockTest, ALinkOrAPipeInTheLockFilesPlaceIsRefused)
{
    const QString target = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("someone-elses-file"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("les mots de quelqu'un\n");
    }
    struct Case {
        const char* name;
        std::function<void(const QString& lockPath)> plant;
        const char* said;
    };
    const std::vector<Case> cases{
        {"a link to a file", [&](const QString& lock) { ASSERT_TRUE(QFile::link(target, lock)); }, "lien symbolique"},
        {"a link to nothing",
         [&](const QString& lock) { ASSERT_TRUE(QFile::link(target + QStringLiteral(".absent"), lock)); },
         "lien symbolique"},
        {"a pipe", [](const QString& lock) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
         "pas un fichier ordinaire"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = lockFolder(QStringLiteral("profile-%1").arg(index++));
        const QString lock = QDir(folder).filePath(QString::fromLatin1(ProfileLock::fileName));
        c.plant(lock);
        ProfileLock profile(folder);
        EXPECT_EQ(profile.acquire(), ProfileLock::Outcome::unavailable);
        EXPECT_TRUE(profile.problem().contains(QString::fromUtf8(c.said))) << qPrintable(profile.problem());
        EXPECT_TRUE(profile.problem().contains(QString::fromLatin1(ProfileLock::fileName)));
        EXPECT_EQ(profile.acquire(), ProfileLock::Outcome::unavailable) << "never held later either";
    }
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("les mots de quelqu'un\n")) << "the linked file is untouched";
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".absent"))) << "nothing is made where a link points";
}

TEST(ProfileLockTest, APlainLockFileIsHeldByOneGuardAtATime)
{
    const QString folder = lockFolder(QStringLiteral("profile-plain"));
    ProfileLock first(folder);
    ASSERT_EQ(first.acquire(), ProfileLock::Outcome::held);
    ProfileLock second(folder);
    EXPECT_EQ(second.acquire(), ProfileLock::Outcome::heldElsewhere);
}

// Two computers, each a process with its own data folders, taking turns over one sync folder.
#include "DocumentSyncFixture.h"
#include "sync/ComputerProcess.h"

#include <sys/stat.h>

using namespace tirn;
using namespace tirn::test;

namespace {

const QStringList processBothTitles = {QStringLiteral("Enfant"), QStringLiteral("Parent")};

// The other computer's half: adds its note once (TIRN_MIRROR_TITLE), runs one pass; as
// "check", also requires the union of both computers' notes.
TEST(DocumentSyncProcess, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-process tests";
    becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    SyncComputer computer;
    const QString title = qEnvironmentVariable("TIRN_MIRROR_TITLE");
    if (!title.isEmpty() && !computer.noteTitles().contains(title))
        computer.addNote(title);
    computer.syncNow();
    if (role == "check") {
        EXPECT_EQ(computer.noteTitles(), processBothTitles);
    }
}

qint64 processMtime(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

TEST(DocumentSyncProcess, TwoComputersTakingTurnsEndWithTheUnionAndAQuietFile)
{
    const QString syncRoot = chooseDocumentSyncFolder();
    const QString childRoot = QDir(TestEnvironment::root()).filePath(QStringLiteral("other-computer"));
    // Older rollback copies of this computer, beyond what is kept.
    const QDir rollback(SyncFolderDocuments::rollbackFolder());
    for (int i = 0; i < 6; ++i)
        putSyncFile(rollback.filePath(QStringLiteral("rollback-170000000%1.json").arg(i)), "{}");

    SyncComputer computer;
    computer.addNote(QStringLiteral("Parent"));
    computer.syncNow();
    ASSERT_EQ(runChild(QStringLiteral("DocumentSyncProcess.Child"), QStringLiteral("pass"), childRoot, syncRoot,
                       QStringLiteral("Enfant")),
              0);
    computer.syncNow();
    ASSERT_EQ(runChild(QStringLiteral("DocumentSyncProcess.Child"), QStringLiteral("pass"), childRoot, syncRoot,
                       QStringLiteral("Enfant")),
              0);
    EXPECT_EQ(computer.noteTitles(), processBothTitles);

    // Settled: neither computer writes the file again.
    const QByteArray settled = syncFileBytes(syncDataPath());
    const qint64 mtime = processMtime(syncDataPath());
    computer.syncNow();
    ASSERT_EQ(runChild(QStringLiteral("DocumentSyncProcess.Child"), QStringLiteral("check"), childRoot, syncRoot), 0);
    computer.syncNow();
    EXPECT_EQ(processMtime(syncDataPath()), mtime);
    EXPECT_EQ(syncFileBytes(syncDataPath()), settled);
    EXPECT_EQ(computer.noteTitles(), processBothTitles);

    QStringList entries = rollback.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_TRUE(entries.removeOne(QStringLiteral("CACHEDIR.TAG")));
    EXPECT_EQ(entries.size(), SyncFolderDocuments::rollbackCopiesKept);
    // The newest (this run's) are kept, the oldest went.
    EXPECT_FALSE(entries.contains(QStringLiteral("rollback-1700000000.json")));
    EXPECT_TRUE(entries.last().startsWith(QStringLiteral("rollback-1")));
    EXPECT_GT(entries.last(), QStringLiteral("rollback-1700000005.json"));
}

} // namespace

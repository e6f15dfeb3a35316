// A whole-data file that stays as it was is not read again at every pass, and one that changes
// in any way is: what the process reads of the disk (its "rchar") tells.
#include "DocumentSyncFixture.h"

#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// Every byte this process has read through read() and its kin, from its start.
qint64 unchangedFileBytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Longer than a file must have stood still before its stamp stands for its bytes.
void letTheFileSettle()
{
    QThread::msleep(3500);
}

class DocumentSyncUnchangedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chooseDocumentSyncFolder();
        computer = std::make_unique<SyncComputer>();
        // A history the size of some megabytes, whose file is worth not reading.
        for (int i = 0; i < 60; ++i)
            computer->addNote(QStringLiteral("Note %1 ").arg(i) + QString(20000, QLatin1Char('x')));
        computer->syncNow();
        ASSERT_GT(QFileInfo(syncDataPath()).size(), 1'000'000);
    }
    // What one pass reads of the disk.
    qint64 bytesReadByAPass()
    {
        const qint64 before = unchangedFileBytesReadSoFar();
        computer->syncNow();
        return unchangedFileBytesReadSoFar() - before;
    }
    std::unique_ptr<SyncComputer> computer;
};

TEST_F(DocumentSyncUnchangedFileTest, AFileThatStaysAsItWasIsReadOnceThenNotAgain)
{
    const qint64 size = QFileInfo(syncDataPath()).size();
    letTheFileSettle();
    // Read whole once, as the file this computer wrote: from then on its stamp stands for it.
    EXPECT_GE(bytesReadByAPass(), size);
    EXPECT_LT(bytesReadByAPass(), size / 10);
    EXPECT_LT(bytesReadByAPass(), size / 10);
    EXPECT_EQ(computer->messages.last(), QStringLiteral("Données envoyées vers le dossier de synchronisation."));
    EXPECT_EQ(syncStoredVersion(), 1);
}

TEST_F(DocumentSyncUnchangedFileTest, AFileChangedInAnyWayIsReadAgain)
{
    const QString path = syncDataPath();
    const qint64 size = QFileInfo(path).size();
    letTheFileSettle();
    computer->syncNow();
    ASSERT_LT(bytesReadByAPass(), size / 10);

    // Its times put back as they were after a write in place: only its change time moved.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    {
        QFile same(path);
        ASSERT_TRUE(same.open(QIODevice::ReadWrite));
        const QByteArray bytes = same.readAll();
        ASSERT_TRUE(same.seek(0));
        ASSERT_EQ(same.write(bytes), bytes.size());
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_GE(bytesReadByAPass(), size);

    // Another computer's file renamed into place, right after the stamp was taken again.
    letTheFileSettle();
    computer->syncNow();
    ASSERT_LT(bytesReadByAPass(), size / 10);
    const QString incoming = path + QStringLiteral(".incoming");
    putSyncFile(incoming, envelopeWithNotes(7, {QStringLiteral("Distante")}));
    ASSERT_EQ(::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(path).constData()), 0);
    computer->syncNow();
    EXPECT_TRUE(computer->noteTitles().contains(QStringLiteral("Distante")));
    EXPECT_EQ(syncStoredVersion(), 8);
}

} // namespace

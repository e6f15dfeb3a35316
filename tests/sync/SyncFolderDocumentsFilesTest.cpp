// The shared documents of the sync folder: where they live, how they are written, read,
// awaited, removed, and how the copies a sync tool leaves beside them are found and settled.
#include "SyncFixture.h"
#include "sync/FolderLock.h"
#include "sync/SyncFolderDocuments.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tirn;
using namespace tirn::test;

namespace {

// Spelled out here rather than asked of SyncFolder, so the tests check where the files really
// land.
QString filesDocuments(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Documents"));
}

// Writes straight to the path without taking the folder lock, the way a sync tool would. The file
// is closed when f goes out of scope.
void filesPut(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray filesGet(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the permission bits are kept, so the file type is not checked here. A path that cannot be
// examined gives 0, which none of the expected modes equals.
mode_t filesMode(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

TEST(SyncFolderDocumentsFiles, WithoutAReachableSyncFolderNothingIsThereAndNothingIsMade)
{
    // Without the key no folder is chosen at all. Reads and writes must then fail with unavailable
    // set, which is different from a reachable folder that merely lacks the file.
    SettingsSuite::standard().remove(SyncFolder::rootKey);
    EXPECT_FALSE(SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName));
    auto read = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, false));
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().unavailable);
    auto written = await(SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, "x"));
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().unavailable);

    // A chosen folder that is missing (a drive not mounted) is not made.
    const QString missing = QDir(TestEnvironment::root()).filePath(QStringLiteral("unmounted"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, missing);
    EXPECT_FALSE(SyncFolderDocuments::fileExists(SyncFolderDocuments::dataFileName));
    written = await(SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, "x"));
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().unavailable);
    // There is no result to check here: the call must simply come back, and the last line shows
    // that it did not make the folder either.
    await(SyncFolderDocuments::deleteDataFile());
    EXPECT_TRUE(await(SyncFolderDocuments::conflictVersionData(SyncFolderDocuments::dataFileName)).empty());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(SyncFolderDocumentsFiles, WritesReplaceTheWholeFilePrivatelyInsideDocuments)
{
    const QString root = chooseSyncFolder();
    auto first = await(SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, "first"));
    ASSERT_TRUE(first.has_value()) << first.error().description.toStdString();
    // chooseSyncFolder makes only the root, so a Documents folder that is not there yet is made by
    // the write, closed to everyone but the owner.
    EXPECT_EQ(filesMode(filesDocuments(root)), mode_t(0700));
    const QString path = QDir(filesDocuments(root)).filePath(SyncFolderDocuments::dataFileName);
    EXPECT_EQ(filesGet(path), QByteArray("first"));
    EXPECT_EQ(filesMode(path), mode_t(0600));

    ::chmod(QFile::encodeName(path).constData(), 0644);
    // The file was opened up to 0644 just before, so this write shows that the mode is set anew
    // and not taken over from the file it replaces.
    ASSERT_TRUE(await(SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, "second")).has_value());
    EXPECT_EQ(filesGet(path), QByteArray("second"));
    EXPECT_EQ(filesMode(path), mode_t(0600));
    // Only the file and the lock: no temporary file is left for the sync tool to carry.
    EXPECT_EQ(QDir(filesDocuments(root)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral(".tirn.lock"), SyncFolderDocuments::dataFileName}));
    auto read = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, true));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value_or(QByteArray()), QByteArray("second"));
}

TEST(SyncFolderDocumentsFiles, FileExistsCountsThePlaceholderAndReadsRefuseWhatIsNotOurs)
{
    const QString root = chooseSyncFolder();
    const QString docs = filesDocuments(root);
    QDir().mkpath(docs);
    EXPECT_FALSE(SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName));
    // The result has two layers. The outer one says whether the read worked, the inner optional
    // whether there is a file. An absent file in a reachable folder is therefore a success holding
    // nothing, even with the wait allowed, since no placeholder announces a file.
    auto nothing = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, true));
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());

    // The placeholder's name is written out instead of built with placeholderName, so the form on
    // the disk is checked by itself. It is empty and the marker is absent, yet the marker counts
    // as existing.
    filesPut(QDir(docs).filePath(QStringLiteral(".tirn-migrated-to-cloudkit.json.icloud")), "");
    EXPECT_TRUE(SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName));
    filesPut(QDir(docs).filePath(SyncFolderDocuments::keysFileName), "k");
    EXPECT_TRUE(SyncFolderDocuments::fileExists(SyncFolderDocuments::keysFileName));

    // A link to a file elsewhere is not read through.
    const QString secret = QDir(TestEnvironment::root()).filePath(QStringLiteral("secret.txt"));
    filesPut(secret, "private");
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(),
                        QFile::encodeName(QDir(docs).filePath(SyncFolderDocuments::dataFileName)).constData()),
              0);
    auto linked = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, false));
    ASSERT_FALSE(linked.has_value());
    // A refused file is not an unavailable one: the folder is within reach, but what lies at the
    // name is not accepted.
    EXPECT_FALSE(linked.error().unavailable);
    ::unlink(QFile::encodeName(QDir(docs).filePath(SyncFolderDocuments::dataFileName)).constData());

    // An oversized file is refused before it is read (sparse: costs no disk).
    const QString big = QDir(docs).filePath(SyncFolderDocuments::dataFileName);
    // The link had to be removed first. Opening this path for writing would otherwise follow it
    // and empty secret.txt.
    filesPut(big, "");
    // One byte over maxFileBytes is the smallest length that must be refused. Growing the file
    // with truncate sets its length without writing any data.
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), SyncFolderDocuments::maxFileBytes + 1), 0);
    auto oversized = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, false));
    ASSERT_FALSE(oversized.has_value());
    EXPECT_FALSE(oversized.error().unavailable);
}

TEST(SyncFolderDocumentsFiles, APlaceholderIsAwaitedUntilItsFileArrives)
{
    const QString root = chooseSyncFolder();
    const QString docs = filesDocuments(root);
    QDir().mkpath(docs);
    filesPut(QDir(docs).filePath(SyncFolderDocuments::placeholderName(SyncFolderDocuments::dataFileName)), "");

    // Without the wait: the file is not there yet, which is an unavailable document.
    auto now = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, false));
    ASSERT_FALSE(now.has_value());
    EXPECT_TRUE(now.error().unavailable);

    // The file arrives from another thread because this one is busy waiting in the read. docs is
    // captured by value, so the thread has its own copy.
    std::thread arrival([docs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        filesPut(QDir(docs).filePath(SyncFolderDocuments::dataFileName), "arrived");
    });
    QElapsedTimer timer;
    timer.start();
    auto waited = await(SyncFolderDocuments::readFile(SyncFolderDocuments::dataFileName, true));
    // Joined before the first ASSERT that follows: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    arrival.join();
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->value_or(QByteArray()), QByteArray("arrived"));
    // The bound is 500 and not 600 because the thread starts its sleep before the timer does, so
    // part of the 600 ms may already be gone. The upper bound shows that the read ended because
    // the file came, not because the wait ran out.
    EXPECT_GE(timer.elapsed(), 500);
    EXPECT_LT(timer.elapsed(), SyncFolderDocuments::downloadWaitMs);
}

TEST(SyncFolderDocumentsFiles, WritesWaitForAnotherProcessHoldingTheLock)
{
    const QString root = chooseSyncFolder();
    const QString docs = filesDocuments(root);
    QDir().mkpath(docs);
    // A second FolderLock in this process plays the other one. It sits in a unique_ptr so that the
    // test can release it at a chosen moment.
    auto holder = std::make_unique<FolderLock>(QDir(docs).filePath(SyncFolderDocuments::lockFileName),
                                               FolderLock::Mode::exclusive);
    ASSERT_TRUE(holder->held());
    bool done = false;
    // The flag is a parameter and not a capture: parameters are kept in the coroutine's frame,
    // while captures live in the lambda object. As it is a reference, done must outlive the task.
    auto run = [](bool& flag) -> QCoro::Task<> {
        co_await SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, "after the lock");
        flag = true;
    };
    // A QCoro task starts running at once, so the write is already waiting for the lock when this
    // returns. Awaiting it here would never end, since the lock is released further down.
    auto task = run(done);
    // Keeps the event loop turning for 400 ms, so a write that ignored the lock would have time to
    // finish and be noticed.
    spinFor(std::chrono::milliseconds(400));
    EXPECT_FALSE(done);
    EXPECT_FALSE(QFileInfo::exists(QDir(docs).filePath(SyncFolderDocuments::dataFileName)));
    // Destroying the holder releases the lock; the waiting write then has to finish without being
    // asked again.
    holder.reset();
    ASSERT_TRUE(spinUntil([&done] { return done; }));
    EXPECT_EQ(filesGet(QDir(docs).filePath(SyncFolderDocuments::dataFileName)), QByteArray("after the lock"));
}

TEST(SyncFolderDocumentsFiles, TheMarkerIsSortedJsonOfThisInstallation)
{
    const QString root = chooseSyncFolder();
    EXPECT_FALSE(SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName));
    auto written = await(SyncFolderDocuments::writeCloudKitMarker());
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName));
    const QString path = QDir(filesDocuments(root)).filePath(SyncFolderDocuments::markerFileName);
    EXPECT_EQ(filesMode(path), mode_t(0600));
    const QByteArray bytes = filesGet(path);
    const QJsonObject marker = QJsonDocument::fromJson(bytes).object();
    // QJsonObject gives its keys sorted whatever their order in the text, so this checks only
    // which keys there are. The order in the file is checked on the raw bytes below.
    EXPECT_EQ(marker.keys(),
              QStringList({QStringLiteral("appVersion"), QStringLiteral("deviceID"), QStringLiteral("migratedAt"),
                           QStringLiteral("schema")}));
    EXPECT_LT(bytes.indexOf("appVersion"), bytes.indexOf("deviceID"));
    EXPECT_LT(bytes.indexOf("migratedAt"), bytes.indexOf("schema"));
    EXPECT_EQ(marker.value(QStringLiteral("schema")).toInt(), 1);
    EXPECT_EQ(marker.value(QStringLiteral("appVersion")).toString(), QStringLiteral(TIRN_VERSION));
    EXPECT_EQ(marker.value(QStringLiteral("deviceID")).toString(), SyncFolderDocuments::deviceID());
    EXPECT_TRUE(
        QDateTime::fromString(marker.value(QStringLiteral("migratedAt")).toString(), Qt::ISODateWithMs).isValid());
    // Reading with ISODateWithMs also accepts a time without milliseconds, so the fraction needs a
    // check of its own.
    EXPECT_TRUE(marker.value(QStringLiteral("migratedAt")).toString().contains(QLatin1Char('.')));
}

TEST(SyncFolderDocumentsFiles, DeleteDataFileRemovesOnlyTheDataFile)
{
    const QString root = chooseSyncFolder();
    // All three documents are there before the removal, so a removal that reached too far would
    // show in the marker or the keys.
    ASSERT_TRUE(await(SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, "data")).has_value());
    ASSERT_TRUE(await(SyncFolderDocuments::writeCloudKitMarker()).has_value());
    ASSERT_TRUE(await(SyncFolderDocuments::writeFile(SyncFolderDocuments::keysFileName, "keys")).has_value());
    await(SyncFolderDocuments::deleteDataFile());
    EXPECT_FALSE(SyncFolderDocuments::fileExists(SyncFolderDocuments::dataFileName));
    EXPECT_TRUE(SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName));
    EXPECT_TRUE(SyncFolderDocuments::fileExists(SyncFolderDocuments::keysFileName));
    await(SyncFolderDocuments::deleteDataFile()); // nothing left to remove: no failure
    EXPECT_FALSE(SyncFolderDocuments::fileExists(SyncFolderDocuments::dataFileName));
}

TEST(SyncFolderDocumentsFiles, ConflictCopiesAreTheStemWithAConflictPart)
{
    // Only names are compared; no file is needed. A conflict name keeps the stem and the .json
    // ending and has a conflict part between them, in capitals or not, with or without a date. The
    // plain name, the temporary names and copies of other documents must be refused, or settling
    // conflicts could take away a file that is no copy.
    const struct {
        const char* name;
        bool conflict;
    } cases[] = {
        {"tirn-data.sync-conflict-20261217-101500-ABCDEFG.json", true},
        {"tirn-data (conflicted copy 2026-12-17 101500).json", true},
        {"tirn-data (Conflicted Copy).json", true},
        {"tirn-data_conflict-20261217-101500.json", true},
        {"tirn-data.json", false},
        {"tirn-data.json.tmp", false},
        {".tirn-data.json.tmp", false},
        {"tirn-keys.sync-conflict-20261217-101500-ABCDEFG.json", false},
        {"other (conflicted copy).json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncFolderDocuments::isConflictName(SyncFolderDocuments::dataFileName, QString::fromUtf8(c.name)),
                  c.conflict)
            << c.name;
}

TEST(SyncFolderDocumentsFiles, OnlyTheCopiesReadAndStillUnchangedAreRemoved)
{
    const QString root = chooseSyncFolder();
    const QString docs = filesDocuments(root);
    QDir().mkpath(docs);
    const QString a = QDir(docs).filePath(QStringLiteral("tirn-data.sync-conflict-20261217-101500-AAAAAAA.json"));
    const QString b = QDir(docs).filePath(QStringLiteral("tirn-data (conflicted copy 2026-12-17).json"));
    const QString c = QDir(docs).filePath(QStringLiteral("tirn-data.sync-conflict-20261217-101700-CCCCCCC.json"));
    filesPut(a, "copy a");
    filesPut(b, "copy b");
    // This name passes for a conflict copy, but it is a link to a file elsewhere. It must not be
    // read, so the list below holds two versions and not three.
    ASSERT_EQ(
        ::symlink(
            "/etc/hostname",
            QFile::encodeName(QDir(docs).filePath(QStringLiteral("tirn-data.sync-conflict-link.json"))).constData()),
        0);
    auto versions = await(SyncFolderDocuments::conflictVersionData(SyncFolderDocuments::dataFileName));
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].bytes, QByteArray("copy b")); // " (" sorts before "."
    EXPECT_EQ(versions[1].bytes, QByteArray("copy a"));

    // Between the read and the settling: a new copy arrives and another is replaced.
    filesPut(c, "copy c");
    // The new text is also longer, 21 bytes against 6, so the change can be seen even if both
    // writes carry the same time.
    filesPut(b, "copy b, changed again");
    // The list holds a and b as they were read. Only a still matches its file: b has other
    // contents now, and c was never in the list. Removing either would lose text that nobody has
    // read.
    await(SyncFolderDocuments::resolveConflicts(versions));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(c));
    // What was spared is found by the next read with its current contents, so it can still be
    // settled later.
    auto left = await(SyncFolderDocuments::conflictVersionData(SyncFolderDocuments::dataFileName));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].bytes, QByteArray("copy b, changed again"));
    EXPECT_EQ(left[1].bytes, QByteArray("copy c"));
}

} // namespace

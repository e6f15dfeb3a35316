// Files planted beside a store are not taken for the user's: a journal of the user's writes copied
// from another store, one that names no store, and links in the journals' place (to another
// store's journal, to another program's SQLite file, the journals' folder itself) are left as
// they are at the next open, nothing of them written into the store, and the file a link points
// to is not changed; the store's own journal of a run that ended is written in as before.
#include "StoreFixtures.h"
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "support/Await.h"
#include "support/StoreWriteLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace tirn {
namespace {

using namespace std::chrono_literals;

// A journal of the store at `path` left by a run that ended while another writer held the file:
// one dictation, `text`, in it and not in the store. Its path.
QString leaveAPlantedJournal(const QString& path, const QString& text)
{
    auto container = test::openStore(path);
    EXPECT_TRUE(container);
    if (!container)
        return {};
    container->keepUserWrites();
    test::StoreWriteLock lock(path);
    EXPECT_TRUE(lock.take());
    container->mainContext().insert(test::dictation(text));
    EXPECT_TRUE(container->mainContext().save().has_value());
    EXPECT_TRUE(test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s));
    container->userWrites()->stop();
    const QStringList journals = UserWriteFile::journals(path);
    EXPECT_EQ(journals.size(), 1);
    return journals.isEmpty() ? QString() : journals.front();
}

// A place in the journals' folder of the store at `path`, under a journal's name.
QString plantedJournalPath(const QString& path, const QString& name)
{
    QDir().mkpath(UserWriteFile::folder(path));
    return QDir(UserWriteFile::folder(path)).filePath(name + QStringLiteral(".journal"));
}

QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The journal mode a file's header says, as the `sqlite3` shell reads it (our own connections
// turn WAL on as they open).
QString journalModeOf(const QString& path)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path, QStringLiteral("PRAGMA journal_mode;")});
    if (!shell.waitForFinished(10000))
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// Another program's SQLite file, in the rollback journal mode, with one row.
QString anotherProgramsDatabase()
{
    const QString path = QDir(QFileInfo(test::storePath()).absolutePath()).filePath(QStringLiteral("../other.db"));
    QFile::remove(path);
    EXPECT_EQ(QProcess::execute(QStringLiteral("sqlite3"),
                                {path, QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1);")}),
              0);
    return QFileInfo(path).absoluteFilePath();
}

int refusalLines()
{
    debuglog_testing::flush();
    return readDebugLog().count(QStringLiteral("refusé"));
}

} // namespace

// Each case plants a file in the journals' folder of the store "planted.store", then opens it.
TEST(PlantedJournalsTest, WhatIsNotThisStoresOwnJournalIsLeftAndNothingOfItIsWritten)
{
    struct Case {
        const char* name;
        std::function<QString(const QString& store, const QString& otherJournal)> plant; // the planted path
    };
    const std::vector<Case> cases{
        {"a journal copied from another store",
         [](const QString& store, const QString& other) {
             const QString planted = plantedJournalPath(store, QStringLiteral("COPIED"));
             EXPECT_TRUE(QFile::copy(other, planted));
             return planted;
         }},
        {"a link to another store's journal",
         [](const QString& store, const QString& other) {
             const QString planted = plantedJournalPath(store, QStringLiteral("LINKED"));
             EXPECT_TRUE(QFile::link(other, planted));
             return planted;
         }},
        {"a journal that names no store",
         [](const QString& store, const QString& other) {
             const QString planted = plantedJournalPath(store, QStringLiteral("NAMELESS"));
             EXPECT_TRUE(QFile::copy(other, planted));
             auto db = SqliteDatabase::open(planted);
             EXPECT_TRUE(db && (*db)->exec(QStringLiteral("DROP TABLE storeIdentity")));
             return planted;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString other = test::storePath(QStringLiteral("other-%1.store").arg(qHash(QLatin1String(c.name))));
        const QString otherJournal = leaveAPlantedJournal(other, QStringLiteral("écrit dans l'autre magasin"));
        ASSERT_FALSE(otherJournal.isEmpty());
        const QString store = test::storePath(QStringLiteral("planted-%1.store").arg(qHash(QLatin1String(c.name))));
        (void)test::openStore(store);
        const QString planted = c.plant(store, otherJournal);
        const QByteArray before = fileDigest(otherJournal);
        const int refusedBefore = refusalLines();

        auto reopened = test::openStore(store);
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(test::storedDictationTexts(store).isEmpty()) << "nothing of it is in the store";
        EXPECT_TRUE(reopened->mainContext().fetchOrNone<Transcription>().empty());
        reopened.reset();
        EXPECT_TRUE(QFileInfo(planted).exists() || QFileInfo(planted).isSymLink()) << "left in place";
        EXPECT_EQ(fileDigest(otherJournal), before) << "the other store's journal is unchanged";
        EXPECT_GT(refusalLines(), refusedBefore) << "the log says so";
        // The other store's own journal still goes into its store.
        EXPECT_EQ(test::storedDictationTexts(other), QStringList{});
        (void)test::openStore(other);
        EXPECT_EQ(test::storedDictationTexts(other), QStringList{QStringLiteral("écrit dans l'autre magasin")});
    }
}

// A link to another program's database in the journals' folder, or that folder itself a link to
// the database's folder: the database keeps its journal mode and its bytes.
TEST(PlantedJournalsTest, ALinkToAnotherProgramsDatabaseLeavesItAsItWas)
{
    for (const bool folderLink : {false, true}) {
        SCOPED_TRACE(folderLink ? "the journals' folder is a link" : "a journal is a link");
        const QString database = anotherProgramsDatabase();
        ASSERT_EQ(journalModeOf(database), QStringLiteral("delete"));
        const QByteArray before = fileDigest(database);
        const QString store =
            test::storePath(folderLink ? QStringLiteral("folder-link.store") : QStringLiteral("file-link.store"));
        (void)test::openStore(store);
        if (folderLink) {
            // The database's folder holds it under a journal's name.
            const QString named = QFileInfo(database).absolutePath() + QStringLiteral("/LINKED.journal");
            QFile::remove(named);
            ASSERT_TRUE(QFile::link(database, named));
            QDir(UserWriteFile::folder(store)).removeRecursively();
            ASSERT_TRUE(QFile::link(QFileInfo(database).absolutePath(), UserWriteFile::folder(store)));
        } else {
            ASSERT_TRUE(QFile::link(database, plantedJournalPath(store, QStringLiteral("LINKED"))));
        }

        const QStringList beside = QDir(QFileInfo(database).absolutePath()).entryList(QDir::AllEntries | QDir::System);
        auto reopened = test::openStore(store);
        ASSERT_TRUE(reopened);
        // A journal of this store's own is not made through the link either.
        UserWriteFile own(store, reopened->configuration(0).identity);
        EXPECT_EQ(own.prepare().has_value(), !folderLink);
        own.close(true);
        reopened.reset();
        EXPECT_EQ(journalModeOf(database), QStringLiteral("delete"));
        EXPECT_EQ(fileDigest(database), before);
        EXPECT_FALSE(QFileInfo::exists(database + QStringLiteral("-wal")));
        EXPECT_EQ(QDir(QFileInfo(database).absolutePath()).entryList(QDir::AllEntries | QDir::System), beside)
            << "nothing was made beside it";
    }
}

} // namespace tirn

// A statement that may stop half-way keeps the pages it changes to undo them: in memory while
// they are few (a key typed into a long note), in a temporary file only past a bound, so that a
// statement over a whole history does not grow the process, and the move into the file keeps
// the statement going.
#include "base/SqliteDatabase.h"

#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tirn {
namespace {

// The library's own files, counted as it opens them: a statement's undo pages go to a file of
// their own once they no longer stay in memory.
sqlite3_vfs* filesUnderneath = nullptr;
std::atomic<int> statementJournalFiles{0};

int openCounted(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    if (flags & SQLITE_OPEN_SUBJOURNAL)
        ++statementJournalFiles;
    return filesUnderneath->xOpen(filesUnderneath, name, file, flags, outFlags);
}

// The default files of the library, counted while it lives.
class CountedFiles {
public:
    CountedFiles()
    {
        filesUnderneath = sqlite3_vfs_find(nullptr);
        m_counted = *filesUnderneath;
        m_counted.zName = "tirn-counted";
        m_counted.xOpen = &openCounted;
        sqlite3_vfs_register(&m_counted, 1);
    }
    ~CountedFiles()
    {
        sqlite3_vfs_unregister(&m_counted);
        sqlite3_vfs_register(filesUnderneath, 1);
    }
    CountedFiles(const CountedFiles&) = delete;
    CountedFiles& operator=(const CountedFiles&) = delete;

private:
    sqlite3_vfs m_counted{};
};

} // namespace

TEST(SqliteDatabaseTest, AStatementKeepsWhatItChangesInMemoryUpToABound)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The first connection sets the library up, before the files are counted.
    auto first = SqliteDatabase::open(folder.filePath(QStringLiteral("first.db")));
    ASSERT_TRUE(first);

    struct Case {
        const char* name;
        int rows; // of about half a kilobyte each, eight to a page and as many in the index
        bool toAFile;
    };
    for (const Case& c :
         {Case{"a hundred kilobytes of pages", 100, false}, Case{"ten megabytes of pages", 20'000, true}}) {
        SCOPED_TRACE(c.name);
        CountedFiles counted;
        auto db = SqliteDatabase::open(folder.filePath(QStringLiteral("%1.db").arg(c.rows)));
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)")).has_value());
        ASSERT_TRUE((*db)
                        ->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                 "WHERE i < ?) INSERT INTO t (v) SELECT i || hex(randomblob(240)) "
                                                 "FROM n"),
                                  {SqlValue(qint64(c.rows))})
                        .has_value());
        statementJournalFiles = 0;
        // Inside a transaction, a statement over many rows that a constraint may stop.
        ASSERT_TRUE((*db)->begin().has_value());
        const auto updated = (*db)->exec(QStringLiteral("UPDATE t SET v = v || 'x'"));
        ASSERT_TRUE(updated.has_value()) << updated.error().message.toStdString();
        ASSERT_TRUE((*db)->commit().has_value());
        EXPECT_EQ(statementJournalFiles > 0, c.toAFile) << statementJournalFiles << " files";
        auto rows = (*db)->query(QStringLiteral("SELECT count(*) FROM t WHERE v LIKE '%x'"));
        ASSERT_TRUE(rows);
        EXPECT_EQ(std::get<qint64>(rows->front().front()), c.rows);
        db->reset();
    }
}

} // namespace tirn

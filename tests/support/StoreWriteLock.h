#pragma once

#include "base/SqliteDatabase.h"

#include <QString>

#include <memory>

namespace tirn::test {

// The write lock of a store file, held by a connection of the test's own, as another writer
// would hold it: the program's writers wait for it (and give up after their busy time-out).
class StoreWriteLock {
public:
    explicit StoreWriteLock(QString storeFile) : m_file(std::move(storeFile)) {}
    ~StoreWriteLock() { release(); }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

    // Waits for the writer under way to commit, then holds the lock.
    bool take()
    {
        auto opened = SqliteDatabase::open(m_file, 30000);
        if (!opened || !(*opened)->begin())
            return false;
        m_db = std::move(*opened);
        return true;
    }
    void release()
    {
        if (!m_db)
            return;
        m_db->rollback();
        m_db.reset();
    }

private:
    QString m_file;
    std::unique_ptr<SqliteDatabase> m_db;
};

} // namespace tirn::test

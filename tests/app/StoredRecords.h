#pragma once

#include "base/SqliteDatabase.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tirn::test {

// Every record of `T` a container opened for the read holds.
template <typename T>
std::vector<std::shared_ptr<T>> recordsIn(const Expected<std::shared_ptr<ModelContainer>, StoreError>& container)
{
    EXPECT_TRUE(container.has_value());
    if (!container)
        return {};
    auto rows = (*container)->mainContext().fetch<T>();
    EXPECT_TRUE(rows.has_value());
    return rows ? *rows : std::vector<std::shared_ptr<T>>{};
}

// The records of `T` the program's store file holds, read without writing, so that the
// program may run and hold the store's write lock meanwhile.
template <typename T>
std::vector<std::shared_ptr<T>> storedRecords()
{
    StoreConfiguration legacy;
    legacy.filePath = ModelStore::legacyStorePath();
    legacy.types = ModelStore::allModels();
    return recordsIn<T>(ModelContainer::openReader({legacy}));
}

// The records of `T` as the program's next launch finds them: the store opened as the program
// opens it (what its last run left to be written goes in first), then read.
template <typename T>
std::vector<std::shared_ptr<T>> recordsAtTheNextOpen()
{
    return recordsIn<T>(ModelStore::makeLegacyContainer());
}

// Whether a writer holds the write lock of the store file at `path` now.
inline bool storeFileIsHeld(const QString& path)
{
    auto db = SqliteDatabase::open(path, 0);
    if (!db)
        return false;
    if ((*db)->begin()) {
        (*db)->rollback();
        return false;
    }
    return true;
}

// Whether it stays held for a while: a pass's transaction, not a short save.
inline bool storeFileStaysHeld(const QString& path)
{
    using namespace std::chrono_literals;
    for (int look = 0; look < 4; ++look) {
        if (!storeFileIsHeld(path))
            return false;
        spinFor(100ms);
    }
    return true;
}

} // namespace tirn::test

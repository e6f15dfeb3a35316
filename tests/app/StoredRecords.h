#pragma once

#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tirn::test {

// The records of `T` the program's store file holds, read without writing, so that the
// program may run and hold the store's write lock meanwhile.
template <typename T>
std::vector<std::shared_ptr<T>> storedRecords()
{
    StoreConfiguration legacy;
    legacy.filePath = ModelStore::legacyStorePath();
    legacy.types = ModelStore::allModels();
    auto reader = ModelContainer::openReader({legacy});
    EXPECT_TRUE(reader.has_value());
    if (!reader)
        return {};
    auto rows = (*reader)->mainContext().fetch<T>();
    EXPECT_TRUE(rows.has_value());
    return rows ? *rows : std::vector<std::shared_ptr<T>>{};
}

} // namespace tirn::test

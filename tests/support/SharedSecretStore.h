#pragma once

// The secret store behind the process's keychain (KeychainManager::shared()), as a test puts
// one in and takes it out again.
#include "base/WorkerPool.h"
#include "core/KeychainManager.h"

#include <gtest/gtest.h>

namespace tirn::test {

// Takes the test's store out of the shared keychain at the test's end, once the work the test
// started on the workers is over: a key vault reads its keys there as soon as it is made, and
// a read still running would otherwise find no store at all.
inline void releaseSharedSecretStore()
{
    EXPECT_TRUE(workerPool().waitForDone(30000)) << "the work the test started on the workers ends";
    KeychainManager::setSharedSecretStore(nullptr);
}

} // namespace tirn::test

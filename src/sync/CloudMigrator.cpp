#include "sync/CloudMigrator.h"

#include <atomic>

namespace tirn {

namespace {
std::atomic<bool> g_migrating{false};
}

bool CloudMigrator::isMigrating()
{
    return g_migrating.load();
}

void CloudMigrator::setMigrating(bool migrating)
{
    g_migrating.store(migrating);
}

} // namespace tirn

#pragma once

namespace tirn {

// The one-time move of the store into the cloud-backed store. Only its running flag lives
// here for now: services that must not touch the store while it moves read it.
class CloudMigrator {
public:
    CloudMigrator() = delete;
    // Process-wide; false at launch.
    static bool isMigrating();
    static void setMigrating(bool migrating);
};

} // namespace tirn

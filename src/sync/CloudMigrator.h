#pragma once

namespace tirn {

// The one-time move of the older store into the cloud-backed store: a namespace of
// main-thread operations. Its running flag lives here, low enough for every service that
// must not touch the store while it moves; the copy, the safety backup and the check of the
// copy need the exchange document and live with it (backup/CloudMigrator*.h).
namespace CloudMigrator {

// Process-wide; false at launch.
bool isMigrating();
void setMigrating(bool migrating);

} // namespace CloudMigrator

} // namespace tirn

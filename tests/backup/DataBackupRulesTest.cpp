// Whether a deletion found in an exchange file applies to a stored record.

#include "backup/DataBackup.h"
#include "base/DebugLog.h"
#include "model/TranscriptionMode.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {
const QDateTime rulesT0(QDate(2025, 3, 5), QTime(12, 0, 0), Qt::UTC);
} // namespace

// A deletion applies by default, and what stops it is a tombstone for this very record dated
// before its last edit.
TEST(DataBackupRules, TombstoneAppliesUnlessEditedLater)
{
    TranscriptionMode mode;
    mode.updatedAt = rulesT0;
    using Map = DataBackup::TombstoneMap;
    EXPECT_TRUE(DataBackup::tombstoneApplies(mode, QStringLiteral("(mode)"), Map()));
    // The older date here belongs to another id, so it has no bearing on this mode.
    EXPECT_TRUE(
        DataBackup::tombstoneApplies(mode, QStringLiteral("(mode)"), Map{{QUuid::createUuid(), rulesT0.addDays(-1)}}));
    // Equal times count as deleted: the edit must be strictly later, as one second is below.
    EXPECT_TRUE(DataBackup::tombstoneApplies(mode, QStringLiteral("(mode)"), Map{{mode.id, rulesT0}}));
    // Clears earlier lines so that the one found below comes from the next call.
    deleteDebugLog();
    EXPECT_FALSE(DataBackup::tombstoneApplies(mode, QStringLiteral("(mode)"), Map{{mode.id, rulesT0.addSecs(-1)}}));
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("« (mode) » conservée")));
}

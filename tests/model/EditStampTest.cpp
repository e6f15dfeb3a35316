// A user's change is dated after the version it was made on, whatever the clock says: an edit
// just after it, a deletion no earlier; the four records a user edits are stamped so. A deletion
// counted from its receipt meets an edit still dated beyond tomorrow at the date its deleter
// wrote.
#include "model/EditStamp.h"

#include "base/Clock.h"
#include "base/DeviceIdentity.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/TranscriptionMode.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QDateTime stampT0(QDate(2026, 5, 4), QTime(9, 30), Qt::UTC);

// The version an edit or a deletion is made on, dated from now.
struct StampCase {
    const char* label;
    std::optional<qint64> versionFromNowMs; // none: a record never stamped
    qint64 editFromNowMs;
    qint64 deletionFromNowMs;
};

const qint64 stampFiveMinutesMs = 5 * 60 * 1000;
const qint64 stampTwoDaysMs = 2LL * 24 * 60 * 60 * 1000;
const qint64 stampYearMs = 365LL * 24 * 60 * 60 * 1000;

const StampCase stampCases[] = {
    {"never stamped", std::nullopt, 0, 0},
    {"saved two days ago", -stampTwoDaysMs, 0, 0},
    {"saved a millisecond ago", -1, 0, 0},
    {"saved in this very millisecond", 0, 1, 0},
    {"saved by a clock five minutes ahead", stampFiveMinutesMs, stampFiveMinutesMs + 1, stampFiveMinutesMs},
    {"saved by a clock two days ahead", stampTwoDaysMs, stampTwoDaysMs + 1, stampTwoDaysMs},
    {"imported dated next year", stampYearMs, stampYearMs + 1, stampYearMs},
};

QDateTime stampVersionOf(const StampCase& c)
{
    return c.versionFromNowMs ? stampT0.addMSecs(*c.versionFromNowMs) : QDateTime();
}

TEST(EditStamp, AChangeIsDatedAfterTheVersionItWasMadeOnWhateverTheClockSays)
{
    for (const StampCase& c : stampCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(EditStamp::after(stampVersionOf(c), stampT0), stampT0.addMSecs(c.editFromNowMs));
        EXPECT_EQ(EditStamp::deletionOf(stampVersionOf(c), stampT0), stampT0.addMSecs(c.deletionFromNowMs));
        if (stampVersionOf(c).isValid()) {
            EXPECT_GT(EditStamp::after(stampVersionOf(c), stampT0), stampVersionOf(c))
                << "an edit wins over its version";
            EXPECT_TRUE(
                DeletionTombstone::deletes(EditStamp::deletionOf(stampVersionOf(c), stampT0), stampVersionOf(c)))
                << "a deletion wins over its version";
        }
    }
}

// Each of the four records a user edits, stamped as the editors stamp it.
template <typename T>
void expectStampedAfter(std::shared_ptr<T> record, const StampCase& c)
{
    record->updatedAt = stampVersionOf(c);
    record->lastEditedDeviceID = QStringLiteral("AUTRE-ORDINATEUR");
    EXPECT_EQ(deletionStamp(*record), stampT0.addMSecs(c.deletionFromNowMs));
    markEdited(*record);
    EXPECT_EQ(record->updatedAt, stampT0.addMSecs(c.editFromNowMs));
    EXPECT_EQ(record->lastEditedDeviceID, DeviceIdentity::deviceID());
    // A key after the key: a millisecond later at least, even when the clock has not moved.
    const QDateTime first = record->updatedAt;
    markEdited(*record);
    EXPECT_EQ(record->updatedAt, first.addMSecs(1));
}

TEST(EditStamp, NotesModesPromptsAndEntriesAreStampedAfterTheirVersion)
{
    Clock::setOverride([] { return stampT0; });
    for (const StampCase& c : stampCases) {
        if (!c.versionFromNowMs)
            continue;
        SCOPED_TRACE(c.label);
        expectStampedAfter(std::make_shared<Note>(QStringLiteral("Note"), QStringLiteral("texte"), false), c);
        expectStampedAfter(std::make_shared<TranscriptionMode>(QStringLiteral("Courriel")), c);
        expectStampedAfter(std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume."), 0), c);
        expectStampedAfter(std::make_shared<DictionaryEntry>(QStringLiteral("Tirn")), c);
    }
    Clock::clearOverride();
}

TEST(EditStamp, ADeletionCountedFromItsReceiptMeetsAnEditStillToComeAsWritten)
{
    // A deletion written next year (made on a version imported dated next year, or by a clock a
    // year ahead), counted from its receipt a week ago.
    const QDateTime counted = stampT0.addDays(-7);
    const QDateTime written = stampT0.addDays(365);
    const struct {
        const char* label;
        std::optional<QDateTime> writtenAt;
        QDateTime editedAt;
        bool deletes;
    } cases[] = {
        {"an edit before the receipt", written, counted.addSecs(-60), true},
        {"an edit at the receipt", written, counted, true},
        {"an edit by a right clock after the receipt", written, counted.addDays(5), false},
        {"an edit by a right clock today", written, stampT0, false},
        {"an edit within a day ahead", written, stampT0.addSecs(23 * 3600), false},
        {"the version the deletion was made on", written, written, true},
        {"an edit of a version dated next year, before the deletion", written, written.addSecs(-60), true},
        {"an edit made on the deleted version elsewhere", written, written.addMSecs(1), false},
        {"an edit dated beyond the written date", written, written.addDays(1), false},
        {"a deletion counted as written, an edit next year", std::nullopt, written.addSecs(-60), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DeletionTombstone::deletes(counted, c.writtenAt, c.editedAt, stampT0), c.deletes);
        // Its count alone is the rule when the edit is no longer to come.
        if (c.editedAt <= stampT0.addMSecs(DeletionTombstone::farAheadMs)) {
            EXPECT_EQ(DeletionTombstone::deletes(counted, c.writtenAt, c.editedAt, stampT0),
                      DeletionTombstone::deletes(counted, c.editedAt));
        }
    }
}

} // namespace

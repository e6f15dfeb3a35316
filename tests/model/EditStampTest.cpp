// A user's change is dated after the version it was made on, whatever the clock says: an edit
// just after it, a deletion no earlier; the four records a user edits are stamped so, and a date
// still to come reads as now in the window.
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

TEST(EditStamp, ADateStillToComeReadsAsNow)
{
    const struct {
        const char* label;
        QDateTime stamp;
        QDateTime shown;
    } cases[] = {
        {"an hour ago", stampT0.addSecs(-3600), stampT0.addSecs(-3600)},
        {"now", stampT0, stampT0},
        {"a millisecond ahead", stampT0.addMSecs(1), stampT0},
        {"five minutes ahead", stampT0.addSecs(300), stampT0},
        {"next year", stampT0.addDays(365), stampT0},
        {"no date", QDateTime(), QDateTime()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditStamp::shown(c.stamp, stampT0), c.shown) << c.label;
}

} // namespace

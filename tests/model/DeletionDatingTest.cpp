// A deletion made here is dated at this computer's time as the store's clock counts it (what the
// road that syncs the store learnt of the other computers' clocks), never earlier than the version
// it deletes: on a computer whose clock runs two days ahead and learnt it, a note deleted ten days
// after its last edit counts at the others' time, and one it edited itself a minute before still
// counts after that edit.
#include "StoreFixtures.h"
#include "base/Clock.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/SyncEditable.h"

namespace tirn {
namespace {

const QDateTime datingT0 = QDateTime(QDate(2026, 9, 1), QTime(9, 30), Qt::UTC);
constexpr qint64 datingDayMs = 24LL * 3600 * 1000;

TEST(DeletionDating, ADeletionCountsByTheStoresClockAndAfterTheVersionItDeletes)
{
    struct Case {
        const char* name;
        qint64 skewMs;    // how far this computer's clock runs from the others' (learnt as much)
        qint64 versionMs; // the note's last edit, from the others' time
        qint64 deletedMs; // the deletion's date, from the others' time
    };
    const qint64 ahead = 2 * datingDayMs;
    const Case cases[] = {
        {"a right clock", 0, -10 * datingDayMs, 0},
        {"two days ahead, a note edited ten days ago", ahead, -10 * datingDayMs, 0},
        {"two days behind, a note edited ten days ago", -ahead, -10 * datingDayMs, 0},
        {"two days behind, a note another computer edited a minute ago", -ahead, -60000, 0},
        // Its own edit is dated by its own clock, two days ahead of the others' time.
        {"two days ahead, a note it edited a minute ago", ahead, ahead - 60000, ahead - 60000},
        {"a right clock, a note dated next year", 0, 365 * datingDayMs, 365 * datingDayMs},
    };
    auto container = test::openNotesStore(test::storePath());
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::setOverride([&c] { return datingT0.addMSecs(c.skewMs); });
        for (const StoreConfiguration& file : container->configurations())
            file.clock->setOffsetMs(-c.skewMs);
        auto note = std::make_shared<Note>(QStringLiteral("supprimée"), QStringLiteral("contenu"), false);
        note->updatedAt = datingT0.addMSecs(c.versionMs);
        context.insert(note);
        ASSERT_TRUE(context.save().has_value());
        // As the notes page deletes it.
        DeletionTombstone::record(note->id, DeletionTombstone::Kind::note, deletionStamp(*note), context);
        context.remove(note);
        ASSERT_TRUE(context.save().has_value());
        FetchDescriptor<DeletionTombstone> named;
        named.where = {ColumnMatch::equal(QStringLiteral("recordID"), note->id)};
        const auto tombstones = context.fetch<DeletionTombstone>(named).value();
        ASSERT_EQ(tombstones.size(), 1u);
        EXPECT_EQ(tombstones.front()->deletedAt.toMSecsSinceEpoch(),
                  datingT0.addMSecs(c.deletedMs).toMSecsSinceEpoch());
    }
    Clock::clearOverride();
}

} // namespace
} // namespace tirn

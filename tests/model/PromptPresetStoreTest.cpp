/*
 * Runs prompt presets and their versions through a model container: version ordering, deletion
 * with tombstones, trash expiry and the document published for the keyboard. The fixture pins the
 * clock to kNow and opens a container before each test. Its helpers insert into the main context
 * without saving, so a test chooses when pending changes are saved. Deletion and purge are
 * likewise followed by an explicit save, after which the tests read back presets, versions and
 * tombstones. The tests count on starting with no presets or tombstones.
 */
#include "base/Clock.h"
#include "core/SharedDefaults.h"
#include "model/DeletionTombstone.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"

#include <gtest/gtest.h>

namespace tirn {

namespace {

const QDateTime kNow(QDate(2026, 4, 1), QTime(10, 0), Qt::UTC);

class PromptPresetStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pinned before anything is built, because a new preset takes its creation and update
        // dates from Clock.
        Clock::setOverride([] { return kNow; });
        auto opened = ModelStore::makeCloudContainer();
        // A fatal failure here makes gtest skip the test body, so context() does not run on a null
        // container.
        ASSERT_TRUE(opened.has_value());
        m_container = *opened;
    }
    // The override is set through a static call and would otherwise outlast the fixture, reaching
    // later tests.
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return m_container->mainContext(); }

    // Returns the same object it gave the context, so tests can go on setting fields up to the
    // save. The prompt text is built from the name, and the expected keyboard document repeats it.
    std::shared_ptr<PromptPreset> preset(const QString& name, qint64 order, bool pinned = false)
    {
        auto p = std::make_shared<PromptPreset>(name, QStringLiteral("Réécris ") + name, order);
        p->isPinned = pinned;
        context().insert(p);
        return p;
    }
    std::shared_ptr<PromptVersion> version(const QUuid& presetID, qint64 secondsAfter)
    {
        auto v = std::make_shared<PromptVersion>(presetID, QStringLiteral("v"), QStringLiteral("p"),
                                                 PromptVersion::Origin::edit);
        // Replaces the creation date, since under the pinned clock versions could not be told
        // apart by date.
        v->createdAt = kNow.addSecs(secondsAfter);
        context().insert(v);
        return v;
    }
    // EXPECT is used because ASSERT needs a function returning void. A failed fetch is recorded as
    // a test failure and then read as an empty list.
    std::vector<std::shared_ptr<DeletionTombstone>> tombstones()
    {
        auto all = context().fetch<DeletionTombstone>();
        EXPECT_TRUE(all.has_value());
        return all ? *all : std::vector<std::shared_ptr<DeletionTombstone>>{};
    }
    // The "absent" fallback keeps a key that was not written distinct from a published empty list,
    // "[]".
    QByteArray keyboardDocument()
    {
        return SharedDefaults::store()
            .data(QStringLiteral("murmelbrook.kb.pinnedPresets"))
            .value_or(QByteArray("absent"));
    }

    std::shared_ptr<ModelContainer> m_container;
};

// The keyboard document writes ids without braces and in upper case, while QUuid gives lower-case
// digits.
QString presetUpper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TEST_F(PromptPresetStoreTest, VersionsComeNewestFirstAndOnlyForTheirPreset)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // Inserted as 1, 0, 2 so that neither insertion order nor its reverse passes for newest first.
    // The version of b is the latest, so it would come first if the filter by preset failed.
    version(a, 1);
    version(a, 0);
    version(a, 2);
    version(b, 5);
    ASSERT_TRUE(context().save().has_value());
    const auto versions = PromptVersion::versionsForPreset(a, context());
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0]->createdAt, kNow.addSecs(2));
    EXPECT_EQ(versions[1]->createdAt, kNow.addSecs(1));
    EXPECT_EQ(versions[2]->createdAt, kNow);
    // Deleting for a preset without versions succeeds and marks nothing as changed. This check
    // needs the save above, or the pending inserts would count as changes.
    EXPECT_TRUE(PromptVersion::deleteAll(QUuid::createUuid(), context()).has_value());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(PromptPresetStoreTest, DeletingRemovesThePresetAndItsVersionsInOneSave)
{
    auto kept = preset(QStringLiteral("garde"), 0);
    auto gone = preset(QStringLiteral("efface"), 1);
    version(gone->id, 0);
    version(gone->id, 1);
    version(kept->id, 0);
    ASSERT_TRUE(context().save().has_value());

    // Never trashed: the tombstone is dated now.
    ASSERT_TRUE(PromptPreset::deleteWithVersions(gone, context()).has_value());
    // One save carries the removal of the preset, the removal of its two versions and the new
    // tombstone.
    ASSERT_TRUE(context().save().has_value());

    // A second container has its own context, so what it finds comes from the store and not from
    // objects held by the first.
    auto other = ModelStore::makeCloudContainer();
    ASSERT_TRUE(other.has_value());
    ModelContext& fresh = (*other)->mainContext();
    EXPECT_TRUE(PromptVersion::versionsForPreset(gone->id, fresh).empty());
    EXPECT_EQ(PromptVersion::versionsForPreset(kept->id, fresh).size(), 1u);
    auto presets = fresh.fetch<PromptPreset>();
    ASSERT_EQ(presets->size(), 1u);
    EXPECT_EQ(presets->at(0)->id, kept->id);
    const auto stones = tombstones();
    // Three records went but one tombstone is left: it names the preset, and the versions get
    // none.
    ASSERT_EQ(stones.size(), 1u);
    EXPECT_EQ(stones[0]->recordID, gone->id);
    EXPECT_EQ(stones[0]->typeRaw, QStringLiteral("prompt"));
    EXPECT_EQ(stones[0]->deletedAt, kNow);
}

TEST_F(PromptPresetStoreTest, TrashExpiryDeletesOnlyOldTrashAndDatesTheTombstoneByTheTrash)
{
    auto oldNoDate = preset(QStringLiteral("vieux sans date"), 0);
    oldNoDate->isTrashed = true;
    // Trashed without a trash date and last updated 31 days ago: it is expected to go.
    oldNoDate->updatedAt = kNow.addDays(-31);
    auto oldTrashed = preset(QStringLiteral("vieux"), 1);
    oldTrashed->isTrashed = true;
    // One second past the limit is purged, while exactly trashSeconds, just below, is kept: the
    // comparison is strict.
    oldTrashed->trashedAt = kNow.addSecs(-PromptPreset::trashSeconds - 1);
    auto exactlyThirty = preset(QStringLiteral("pile"), 2);
    exactlyThirty->isTrashed = true;
    exactlyThirty->trashedAt = kNow.addSecs(-PromptPreset::trashSeconds);
    auto recent = preset(QStringLiteral("récent"), 3);
    recent->isTrashed = true;
    recent->trashedAt = kNow.addDays(-29);
    auto active = preset(QStringLiteral("actif"), 4);
    // Old but not trashed: age alone does not expire a preset.
    active->createdAt = active->updatedAt = kNow.addDays(-400);
    version(oldTrashed->id, 0);
    version(recent->id, 0);
    ASSERT_TRUE(context().save().has_value());

    // The two are oldNoDate and oldTrashed. The count is returned before the save that makes the
    // purge last.
    EXPECT_EQ(PromptPreset::purgeExpiredTrash(context()), 2);
    ASSERT_TRUE(context().save().has_value());

    // A set, so the check does not depend on the order of the fetch.
    QSet<QUuid> remaining;
    const auto presets = context().fetch<PromptPreset>();
    ASSERT_TRUE(presets.has_value());
    for (const auto& p : *presets)
        remaining.insert(p->id);
    EXPECT_EQ(remaining, (QSet<QUuid>{exactlyThirty->id, recent->id, active->id}));
    EXPECT_TRUE(PromptVersion::versionsForPreset(oldTrashed->id, context()).empty());
    EXPECT_EQ(PromptVersion::versionsForPreset(recent->id, context()).size(), 1u);

    QMap<QUuid, QDateTime> dates;
    for (const auto& t : tombstones())
        dates.insert(t->recordID, t->deletedAt);
    EXPECT_EQ(dates.size(), 2);
    EXPECT_EQ(dates.value(oldTrashed->id), *oldTrashed->trashedAt);
    EXPECT_EQ(dates.value(oldNoDate->id), kNow) << "no trash date: the deletion is dated now";
}

TEST_F(PromptPresetStoreTest, KeyboardDocumentListsLivePresetsPinnedFirst)
{
    // Publishing with no presets still writes a document, an empty list.
    SharedDefaults::publishPromptPresets(context());
    EXPECT_EQ(keyboardDocument(), QByteArray("[]"));

    // The expected order is pinned2, unpinned0, later. The pinned one leads despite its order of
    // 2, the two with order 0 are separated by createdAt (kNow, then five seconds after), and the
    // trashed one is left out although it is pinned.
    auto pinned2 = preset(QStringLiteral("épinglé 2"), 2, true);
    pinned2->icon = QStringLiteral("star");
    auto unpinned0 = preset(QStringLiteral("libre 0"), 0);
    unpinned0->emoji = QStringLiteral("🙂");
    auto trashed = preset(QStringLiteral("jeté"), 1, true);
    trashed->isTrashed = true;
    auto later = preset(QStringLiteral("libre 0 plus tard"), 0);
    later->createdAt = kNow.addSecs(5);
    SharedDefaults::publishPromptPresets(context()); // sees the unsaved inserts too

    // Compared byte for byte, so field order and the lack of spaces count. An icon or emoji that
    // is not set has no field at all.
    const QByteArray expected = "[{\"id\":\"" + presetUpper(pinned2->id).toUtf8()
        + "\",\"name\":\"épinglé 2\",\"prompt\":\"Réécris épinglé 2\",\"icon\":\"star\"},"
          "{\"id\":\""
        + presetUpper(unpinned0->id).toUtf8()
        + "\",\"name\":\"libre 0\",\"prompt\":\"Réécris libre 0\",\"emoji\":\"🙂\"},"
          "{\"id\":\""
        + presetUpper(later->id).toUtf8()
        + "\",\"name\":\"libre 0 plus tard\",\"prompt\":\"Réécris libre 0 plus tard\"}]";
    EXPECT_EQ(keyboardDocument(), expected);
}

} // namespace tirn

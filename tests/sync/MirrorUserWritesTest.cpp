// What the user types into a note while the store is held, when the mirror meanwhile brings
// another computer's deletion of that note made before the typing: the note and the keys stay
// on this computer and go back to the other ones, whatever this computer's clock says.
#include "SyncFixture.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/DeviceIdentity.h"
#include "model/DeletionTombstone.h"
#include "model/journal/UserWriteJournal.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/FirstRowHold.h"

#include <atomic>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

class MirrorUserWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
        chooseSyncFolder();
        Clock::setOverride([this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs.load(), Qt::UTC); });
    }
    void TearDown() override { Clock::clearOverride(); }

    void at(qint64 secondsAfterStart) { m_nowMs.store(m_start.addSecs(secondsAfterStart).toMSecsSinceEpoch()); }

    // The device's mirror runs no step until `takeInAfterWait`, once the one under way ended.
    static void waitWhileOtherSends(MirroredDevice& device)
    {
        goOffline(device);
        ASSERT_TRUE(device.settle());
    }
    // It takes in what came meanwhile, in one import.
    static void takeInAfterWait(MirroredDevice& device)
    {
        device.mirror->requestImport();
        device.mirror->setPaused(false);
    }

    static QString contentOn(MirroredDevice& device, const QUuid& id)
    {
        auto reader = ModelContainer::openReader(device.container->configurations()).value();
        auto note = reader->mainContext().fetchByID<Note>(id);
        return note ? note->content : QStringLiteral("<none>");
    }

    // The user of `device` types `keys` into `typed` while the device's mirror page, asked for
    // now, holds the store (held on its first row until the keys are in the journal's file);
    // then the page and the journal finish.
    static void typeWhileAPageHolds(MirroredDevice& device, const std::shared_ptr<Note>& typed, const QString& keys)
    {
        FirstRowHold page;
        takeInAfterWait(device);
        const bool held = page.held();
        if (held) {
            typed->content = keys;
            typed->updatedAt = Clock::now();
            typed->lastEditedDeviceID = DeviceIdentity::deviceID();
            EXPECT_TRUE(device.context().saveTyped(typed).has_value());
            EXPECT_TRUE(spinUntil([&] { return device.container->userWrites()->state().unsafe == 0; }, 10s));
        }
        page.release();
        ASSERT_TRUE(held) << "the mirror's page holds the store";
        ASSERT_TRUE(device.settle());
        ASSERT_TRUE(spinUntil([&] { return device.container->userWrites()->settled(); }, 10s));
    }

    QDateTime m_start = QDateTime::currentDateTimeUtc();
    std::atomic<qint64> m_nowMs{m_start.toMSecsSinceEpoch()};
};

TEST_F(MirrorUserWrites, KeysTypedAfterAnotherComputersDeletionComeBackOnBothComputers)
{
    MirroredDevice a(QStringLiteral("a"));
    MirroredDevice b(QStringLiteral("b"), false);
    b.container->keepUserWrites();
    b.mirror->start();
    ASSERT_TRUE(b.settle());
    // Rounds of the same case, each a note of its own a minute after the last.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const qint64 t0 = 60 * round;
        at(t0);
        const QUuid id = saveNote(a.context(), QStringLiteral("liste %1").arg(round))->id;
        for (int pass = 0; pass < 2; ++pass) {
            a.sync();
            b.sync();
        }
        auto typed = b.context().fetchByID<Note>(id);
        ASSERT_TRUE(typed);

        // A deletes the note and sends it. B's mirror waits meanwhile: the page that takes the
        // deletion in is the one held below, however soon B's watch of A's folder notices it.
        waitWhileOtherSends(b);
        at(t0 + 10);
        auto theirs = a.context().fetchByID<Note>(id);
        ASSERT_TRUE(theirs);
        DataBackup::recordDeletion(id, DataBackup::TombstoneKind::note, Clock::now(), a.context());
        a.context().remove(theirs);
        ASSERT_TRUE(a.context().save().has_value());
        a.sync();

        // Twelve seconds later B's user types into it while B's mirror page that takes the
        // deletion in holds the store (held on its first row until the keys are in the
        // journal's file).
        at(t0 + 22);
        const QString keys = QStringLiteral("liste %1, tapée après").arg(round);
        ASSERT_NO_FATAL_FAILURE(typeWhileAPageHolds(b, typed, keys));
        for (int pass = 0; pass < 2; ++pass) {
            b.sync();
            a.sync();
        }
        EXPECT_EQ(contentOn(b, id), keys);
        EXPECT_FALSE(typed->isDeleted());
        EXPECT_EQ(contentOn(a, id), keys) << "back on the other computer";
    }
}

// B's user deletes the note while B's mirror page that brings A's edit of it holds the store:
// an edit made after the deletion outlives it, whole, on both computers; one made before goes
// with it on both, as on every road a deletion travels.
TEST_F(MirrorUserWrites, ADeletionMadeWhileAPageHoldsTheStoreIsWeighedAgainstTheVersionItBrings)
{
    struct Case {
        const char* name;
        qint64 editedSecs; // A's edit, from the round's start; B deletes at 22 s
        const char* ends;  // the content on both computers, or "<none>"
    };
    const Case cases[] = {
        {"an edit made after the deletion", 40, "réécrite ailleurs"},
        {"an edit made before the deletion", 10, "<none>"},
    };
    MirroredDevice a(QStringLiteral("a"));
    MirroredDevice b(QStringLiteral("b"), false);
    b.container->keepUserWrites();
    b.mirror->start();
    ASSERT_TRUE(b.settle());
    for (int round = 0; round < 3; ++round) {
        for (size_t c = 0; c < std::size(cases); ++c) {
            const Case& one = cases[c];
            SCOPED_TRACE(::testing::Message() << one.name << ", round " << round);
            const qint64 t0 = 600 + 120 * (2 * round + qint64(c));
            at(t0);
            const QUuid id = saveNote(a.context(), QStringLiteral("liste %1 %2").arg(round).arg(c))->id;
            for (int pass = 0; pass < 2; ++pass) {
                a.sync();
                b.sync();
            }
            auto shown = b.context().fetchByID<Note>(id);
            ASSERT_TRUE(shown);

            // A edits the note and sends it, while B's mirror waits (as above).
            waitWhileOtherSends(b);
            at(t0 + 10);
            auto theirs = a.context().fetchByID<Note>(id);
            ASSERT_TRUE(theirs);
            theirs->content = QStringLiteral("réécrite ailleurs");
            theirs->updatedAt = m_start.addSecs(t0 + one.editedSecs);
            theirs->lastEditedDeviceID = a.id;
            ASSERT_TRUE(a.context().save().has_value());
            a.sync();

            // B's user deletes it while the page that brings A's edit holds B's store.
            at(t0 + 22);
            FirstRowHold page;
            takeInAfterWait(b);
            const bool held = page.held();
            if (held) {
                DataBackup::recordDeletion(id, DataBackup::TombstoneKind::note, Clock::now(), b.context());
                b.context().remove(shown);
                EXPECT_TRUE(b.context().save().has_value());
                EXPECT_TRUE(spinUntil([&] { return b.container->userWrites()->state().unsafe == 0; }, 10s));
            }
            page.release();
            ASSERT_TRUE(held) << "the mirror's page holds the store";
            ASSERT_TRUE(b.settle());
            ASSERT_TRUE(spinUntil([&] { return b.container->userWrites()->settled(); }, 10s));
            at(t0 + 30);
            for (int pass = 0; pass < 2; ++pass) {
                b.sync();
                a.sync();
            }
            EXPECT_EQ(contentOn(b, id).toStdString(), one.ends);
            EXPECT_EQ(contentOn(a, id).toStdString(), one.ends) << "the same on the other computer";
        }
    }
}

// The same on a computer whose clock runs two days behind the two others', once it has learnt
// their time: keys typed a minute after another computer's deletion in real time come back on
// every computer, as an edit saved there after it would.
TEST_F(MirrorUserWrites, KeysTypedUnderAClockBehindAfterAnotherComputersDeletionComeBackEverywhere)
{
    constexpr qint64 twoDays = 2 * 24 * 60 * 60;
    MirroredDevice a(QStringLiteral("a"));
    MirroredDevice c(QStringLiteral("c"));
    MirroredDevice b(QStringLiteral("b"), false, DeviceIdentity::deviceID());
    b.container->keepUserWrites();
    b.mirror->start();
    ASSERT_TRUE(b.settle());
    for (MirroredDevice* d : {&a, &c, &b})
        goOffline(*d);
    // Each computer acts at the real time `second`, B by its clock.
    const auto on = [&](MirroredDevice& d, qint64 second) { at(&d == &b ? second - twoDays : second); };
    const auto syncOn = [&](MirroredDevice& d, qint64 second) {
        on(d, second);
        comeBack(d);
        goOffline(d);
    };
    // Every computer saves and syncs twice: each has read the others' batches, and they its own.
    qint64 second = 0;
    for (int round = 0; round < 3; ++round) {
        for (MirroredDevice* d : {&a, &c, &b}) {
            on(*d, second += 5);
            if (round < 2)
                saveNote(d->context(), QStringLiteral("de passage %1").arg(round));
            syncOn(*d, second += 5);
        }
    }
    on(a, second += 5);
    const QUuid id = saveNote(a.context(), QStringLiteral("liste"))->id;
    syncOn(a, second += 5);
    syncOn(b, second += 5);
    auto typed = b.context().fetchByID<Note>(id);
    ASSERT_TRUE(typed);

    // A deletes the note and sends it; a minute later B's user types into it while B's mirror
    // page that takes the deletion in holds the store.
    on(a, second += 5);
    auto theirs = a.context().fetchByID<Note>(id);
    ASSERT_TRUE(theirs);
    DataBackup::recordDeletion(id, DataBackup::TombstoneKind::note, Clock::now(), a.context());
    a.context().remove(theirs);
    ASSERT_TRUE(a.context().save().has_value());
    syncOn(a, second += 1);
    on(b, second += 60);
    const QString keys = QStringLiteral("liste tapée après, sous l'horloge en retard");
    ASSERT_NO_FATAL_FAILURE(typeWhileAPageHolds(b, typed, keys));
    goOffline(b);
    for (int pass = 0; pass < 2; ++pass) {
        for (MirroredDevice* d : {&b, &a, &c})
            syncOn(*d, second += 5);
    }
    EXPECT_EQ(contentOn(b, id), keys);
    EXPECT_EQ(contentOn(a, id), keys) << "back on the computer that deleted it";
    EXPECT_EQ(contentOn(c, id), keys) << "and on the third";
}

} // namespace

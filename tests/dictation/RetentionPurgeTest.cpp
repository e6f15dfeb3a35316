/*
 * Runs the retention passes over dictations, notes and trashed presets on a store with a frozen
 * clock, and judges them mainly by what was saved. The usual course is to insert rows through the
 * main context, save, set the retention, await the pass and read the rows back through a fresh
 * context. The long-pass tests use about a thousand rows, so the work spans several pages and
 * edits, saves or the run's end can slip in between. Dictations are emptied and kept as rows,
 * while notes are deleted and leave a tombstone.
 */
#include "dictation/RetentionPurge.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "core/SharedDefaults.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "speech/DictationAudioArchive.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// Fixed and in UTC, so ages come out exact to the second and the cut-off printed in the log does
// not depend on the machine's time zone.
const QDateTime kNow = QDateTime(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC);

class RetentionPurgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the container opens, so nothing in the test sees the real time.
        Clock::setOverride([] { return kNow; });
        auto opened = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(opened.has_value());
        container = *opened;
    }
    // The override is shared by the whole process and would otherwise freeze time for tests that
    // run later.
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return container->mainContext(); }

    // Inserted but not saved: the caller has to save before stored() can see the row. Its age is
    // counted from createdAt.
    std::shared_ptr<Transcription> dictation(const QString& text, qint64 daysAgo)
    {
        auto t = std::make_shared<Transcription>();
        t->text = text;
        t->createdAt = kNow.addDays(-daysAgo);
        context().insert(t);
        return t;
    }

    // A note's age runs from its last edit, not from its creation, so updatedAt is what the helper
    // sets back.
    std::shared_ptr<Note> note(const QString& content, qint64 daysSinceEdit, bool favorite)
    {
        auto n = std::make_shared<Note>(QString(), content, favorite);
        n->updatedAt = kNow.addDays(-daysSinceEdit);
        context().insert(n);
        return n;
    }

    // What another container over the same files sees: only saved work counts.
    template <typename T>
    std::vector<std::shared_ptr<T>> stored()
    {
        // A new context at each call, so the rows come from the store and not from objects the
        // test already holds.
        auto other = container->makeContext();
        auto rows = other->fetch<T>();
        return rows ? *rows : std::vector<std::shared_ptr<T>>{};
    }

    // Runs `pass` to its end, `firstTurn` on the event loop's first turn meanwhile; how many
    // turns the loop took while it ran.
    int turnsDuring(QCoro::Task<> pass, const std::function<void()>& firstTurn)
    {
        bool ended = false;
        int turns = 0;
        QTimer turn;
        // A zero interval fires once each time the loop is free, which makes the number of
        // timeouts a count of its turns.
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            // Timeouts that come after the pass has ended are not counted.
            if (ended)
                return;
            // The first timeout reads 0, runs firstTurn and leaves the count at 1. A result above
            // 1 therefore means the loop came round again while the pass was still going.
            if (turns++ == 0)
                firstTurn();
        });
        // QCoro tasks start when they are called, so the pass handed in has already run up to its
        // first suspension. firstTurn thus falls inside the pass, not ahead of it.
        turn.start();
        // The lambda is a coroutine, and its captures live in the lambda object, not in the
        // coroutine's frame. It has to stay a named local that outlasts the await; called as a
        // temporary, it would leave `ended` dangling after the first suspension.
        auto running = [&](QCoro::Task<> task) -> QCoro::Task<> {
            co_await std::move(task);
            ended = true;
        };
        test::await(running(std::move(pass)));
        return turns;
    }

    std::shared_ptr<ModelContainer> container;
};

} // namespace

TEST_F(RetentionPurgeTest, DictationsPastTheRetentionAreEmptiedButKept)
{
    dictation(QStringLiteral("ancienne dictée de trois mots"), 40);
    dictation(QStringLiteral("récente"), 10);
    ASSERT_TRUE(context().save().has_value());
    SharedDefaults::setInteger(30, SharedDefaultsKey::dictationRetentionDays);

    test::await(purgeExpired(context()));

    auto rows = stored<Transcription>();
    ASSERT_EQ(rows.size(), 2u);
    // Ordered by date so that index 0 is the 40-day-old one; the fetch is asked for no order.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->createdAt < b->createdAt; });
    EXPECT_TRUE(rows[0]->isPurged());
    EXPECT_TRUE(rows[0]->text.isEmpty());
    // The text is gone but its length in words is not: "ancienne dictée de trois mots" has 5, and
    // that count has to be taken before the text is emptied.
    EXPECT_EQ(rows[0]->storedWordCount, 5);
    EXPECT_FALSE(rows[1]->isPurged());
    EXPECT_EQ(rows[1]->text, QStringLiteral("récente"));
    EXPECT_TRUE(readDebugLog().contains(
        QStringLiteral("APP rétention dictées: réglage=30 j → 1 purge(s) (seuil 2026-05-11 12:00:00 +0000)")));
}

// The end of the run stops a long purge between two pages, so the saves it holds are made
// before the process ends; what it emptied stays emptied, the rest waits for the next launch.
TEST_F(RetentionPurgeTest, TheEndOfTheRunStopsThePurgeAfterItsPageUnderWay)
{
    // Enough rows for several pages, all past the 30 days, so any that keep their text do so
    // because the pass stopped.
    for (int i = 0; i < 1000; ++i)
        dictation(QStringLiteral("ancienne dictée %1").arg(i), 40);
    ASSERT_TRUE(context().save().has_value());
    SharedDefaults::setInteger(30, SharedDefaultsKey::dictationRetentionDays);
    // The run's end begins while the first page is written.
    QObject::connect(container.get(), &ModelContainer::savesReleased, container.get(), [] { RunEnd::begin(); });

    test::await(purgeExpired(context()));

    const auto rows = stored<Transcription>();
    ASSERT_EQ(rows.size(), 1000u);
    const auto emptied = std::count_if(rows.begin(), rows.end(), [](const auto& t) { return t->isPurged(); });
    // The page being written when the end begins is completed and the next is not started: 300
    // rows are emptied and 1000 − 300 = 700 keep their text.
    EXPECT_EQ(emptied, 300);
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral(
        "APP rétention dictées: arrêtée par la fermeture après 300 purge(s), la suite au prochain lancement")));
}

TEST_F(RetentionPurgeTest, TheCutOffIsExactAndThePurgedAudioFileGoes)
{
    SharedDefaults::setInteger(7, SharedDefaultsKey::dictationRetentionDays);
    auto atCutOff = dictation(QStringLiteral("pile au seuil"), 7);
    auto older = dictation(QStringLiteral("une seconde de trop"), 7);
    // One second beyond 7 days is purged and exactly 7 days is kept, so the comparison with the
    // cut-off is strict.
    older->createdAt = older->createdAt.addSecs(-1);
    for (const auto& t : {atCutOff, older}) {
        // Archiving gives each row its file name, which is why the names can be read without a
        // check further down.
        t->audioData = QByteArray("m4a bytes");
        ASSERT_TRUE(DictationAudioArchive::save(*t).has_value());
    }
    ASSERT_TRUE(context().save().has_value());
    const QString folder = *DictationAudioArchive::folderURL();
    // Both paths are worked out before the pass, because purging clears the file name from the row
    // and the file could no longer be located from it.
    const QString olderFile = QDir(folder).filePath(*older->audioFileName);
    const QString keptFile = QDir(folder).filePath(*atCutOff->audioFileName);
    ASSERT_TRUE(QFile::exists(olderFile) && QFile::exists(keptFile));

    test::await(purgeExpired(context()));

    EXPECT_FALSE(QFile::exists(olderFile)) << "a purged dictation keeps no recording of the voice";
    EXPECT_TRUE(QFile::exists(keptFile));
    for (const auto& t : stored<Transcription>()) {
        EXPECT_EQ(t->isPurged(), t->id == older->id);
        if (t->id == older->id) {
            EXPECT_FALSE(t->audioFileName.has_value());
        }
    }

    // Already purged: neither purged again nor counted, and nothing is saved.
    deleteDebugLog();
    int saves = 0;
    // Connected after the first pass, so the count covers the second one alone. The log was
    // emptied for the same reason.
    QObject::connect(container.get(), &ModelContainer::didSave, [&saves] { ++saves; });
    test::await(purgeExpired(context()));
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(readDebugLog().contains(QStringLiteral("purge(s)")));
}

TEST_F(RetentionPurgeTest, ARefusedValueNamesTheAcceptedOnes)
{
    deleteDebugLog();
    // 14 lies between the accepted 7 and 30 and is not rounded to either: the pass is refused as a
    // whole and the log names the value and the list.
    SharedDefaults::setInteger(14, SharedDefaultsKey::dictationRetentionDays);
    SharedDefaults::setInteger(14, SharedDefaultsKey::noteRetentionDays);
    test::await(purgeExpired(context()));
    test::await(purgeExpiredNotes(context()));
    const QString log = readDebugLog();
    EXPECT_TRUE(log.contains(
        QStringLiteral("APP rétention dictées: valeur stockée 14 HORS liste [0, 7, 30, 90, 365] → purge REFUSÉE")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("APP rétention notes: valeur stockée 14 HORS liste [0, 7, 30, 90, 365] → purge REFUSÉE")));
}

TEST_F(RetentionPurgeTest, OffOrUnofferedRetentionValuesTouchNothing)
{
    // Two kinds of "do nothing": no value, zero or a negative number means retention is off and
    // stays silent, while a positive number outside the list is refused with a log line.
    struct Case {
        std::optional<qint64> days;
        bool refusalLogged;
    };
    for (const Case& c :
         {Case{std::nullopt, false}, Case{0, false}, Case{-5, false}, Case{10, true}, Case{3650, true}}) {
        deleteDebugLog();
        SharedDefaults::setInteger(c.days, SharedDefaultsKey::dictationRetentionDays);
        SharedDefaults::setInteger(c.days, SharedDefaultsKey::noteRetentionDays);
        // 5000 days is older than even the 3650 tried last, so these rows would go if any of the
        // values were applied. Rows pile up from case to case, and each case checks all the
        // dictations added so far.
        dictation(QStringLiteral("très ancienne"), 5000);
        note(QStringLiteral("vieille note"), 5000, false);
        ASSERT_TRUE(context().save().has_value());

        test::await(purgeExpired(context()));
        test::await(purgeExpiredNotes(context()));

        for (const auto& t : stored<Transcription>())
            EXPECT_FALSE(t->isPurged()) << c.days.value_or(-1);
        EXPECT_FALSE(stored<Note>().empty());
        const QString log = readDebugLog();
        // Compared with the expected flag and not merely asserted, so a refusal logged for a
        // silent case fails as well.
        EXPECT_EQ(log.contains(QStringLiteral("APP rétention dictées: valeur stockée ")), c.refusalLogged);
        EXPECT_EQ(log.contains(QStringLiteral("APP rétention notes: valeur stockée ")), c.refusalLogged);
        if (c.refusalLogged) {
            EXPECT_TRUE(log.contains(QStringLiteral(" HORS liste "))
                        && log.contains(QStringLiteral("→ purge REFUSÉE")));
        }
    }
}

TEST_F(RetentionPurgeTest, OldNotesGoWithATombstoneExceptFavourites)
{
    auto old = note(QStringLiteral("vieille"), 100, false);
    // The same age as the note that goes, so being a favourite is the only thing that saves it.
    note(QStringLiteral("vieille favorite"), 100, true);
    note(QStringLiteral("récente"), 3, false);
    ASSERT_TRUE(context().save().has_value());
    SharedDefaults::setInteger(90, SharedDefaultsKey::noteRetentionDays);

    test::await(purgeExpiredNotes(context()));

    QStringList left;
    for (const auto& n : stored<Note>())
        left << n->content;
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("récente"), QStringLiteral("vieille favorite")}));
    const auto tombstones = stored<DeletionTombstone>();
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_EQ(tombstones[0]->recordID, old->id);
    EXPECT_EQ(tombstones[0]->typeRaw, QStringLiteral("note"));
    // The tombstone bears the note's last edit, 100 days back, and not the moment of the purge.
    // `old` still holds its values because the test keeps the object after the row is deleted.
    EXPECT_EQ(tombstones[0]->deletedAt, old->updatedAt);
}

TEST_F(RetentionPurgeTest, PresetsTrashedOverThirtyDaysAgoAreDeleted)
{
    auto gone = std::make_shared<PromptPreset>(QStringLiteral("ancien"), QStringLiteral("p"), 0);
    gone->isTrashed = true;
    // 31 days here and 29 below lie on either side of the 30-day limit.
    gone->trashedAt = kNow.addDays(-31);
    auto recent = std::make_shared<PromptPreset>(QStringLiteral("récent"), QStringLiteral("p"), 1);
    recent->isTrashed = true;
    recent->trashedAt = kNow.addDays(-29);
    // Untouched for 400 days but never trashed: the age counts from the moment of trashing, so an
    // old preset in use stays.
    auto kept = std::make_shared<PromptPreset>(QStringLiteral("gardé"), QStringLiteral("p"), 2);
    kept->updatedAt = kNow.addDays(-400);
    context().insert(gone);
    context().insert(recent);
    context().insert(kept);
    ASSERT_TRUE(context().save().has_value());

    // An ordinary call with nothing to await, unlike the passes for dictations and notes.
    purgeTrashedPrompts(context());

    QStringList left;
    for (const auto& p : stored<PromptPreset>())
        left << p->name;
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("gardé"), QStringLiteral("récent")}));
}

TEST_F(RetentionPurgeTest, ALongPurgeLeavesTheWindowAnsweringAndItsSavesWhole)
{
    constexpr int expired = 1000;
    for (int i = 0; i < expired; ++i)
        dictation(QStringLiteral("dictée ancienne numéro %1").arg(i), 40);
    ASSERT_TRUE(context().save().has_value());
    SharedDefaults::setInteger(30, SharedDefaultsKey::dictationRetentionDays);

    // The event loop's turns while the purge runs, and a dictation saved meanwhile.
    std::shared_ptr<Transcription> spoken;
    // The callback writes through the main context while the pass is under way, as the window
    // would, and its save has to succeed then.
    const int turns = turnsDuring(purgeExpired(context()), [&] {
        spoken = dictation(QStringLiteral("dite pendant la purge"), 0);
        EXPECT_TRUE(context().save().has_value());
    });

    EXPECT_GT(turns, 1) << "the purge held the main thread to its end";
    ASSERT_TRUE(spoken);
    int purged = 0;
    // Starts false, so a dictation missing from the store fails just as one wrongly emptied does.
    bool keptSpoken = false;
    for (const auto& t : stored<Transcription>()) {
        if (t->id == spoken->id)
            keptSpoken = !t->isPurged() && t->text == QStringLiteral("dite pendant la purge");
        else if (t->isPurged() && t->text.isEmpty())
            ++purged;
    }
    EXPECT_TRUE(keptSpoken) << "a save asked during the purge is made";
    EXPECT_EQ(purged, expired);
    // One line for the whole purge: a line per record would push the launch's out of the log.
    const QString log = readDebugLog();
    // The total covers the whole pass, not a page: 1000 in one line, although the work was done in
    // several saves.
    EXPECT_EQ(log.count(QStringLiteral("APP rétention dictées: réglage=30 j → 1000 purge(s)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("purgeContent(")), 0);
    EXPECT_FALSE(spoken->isPurged());
    // The window's own objects take what the store now holds.
    auto held = context().fetch<Transcription>();
    ASSERT_TRUE(held.has_value());
    // Reads the main context, not a fresh one: objects loaded there before the pass must show the
    // emptied state, and only the dictation spoken meanwhile keeps its text.
    for (const auto& t : *held)
        EXPECT_EQ(t->isPurged(), t->id != spoken->id);
}

// Thousands of expired notes go a page at a time on a worker: the window keeps taking its
// turns, a note written and an old one edited meanwhile are kept, and every expired one goes
// with its tombstone.
TEST_F(RetentionPurgeTest, ALongNotePurgeLeavesTheWindowAnsweringAndItsSavesWhole)
{
    constexpr int expired = 1000;
    for (int i = 0; i < expired; ++i)
        note(QStringLiteral("vieille note %1").arg(i), 100, false);
    auto favourite = note(QStringLiteral("vieille favorite"), 100, true);
    // Expired when the pass begins, like the thousand others; what spares it is the edit made on
    // the first turn.
    auto edited = note(QStringLiteral("vieille, rouverte pendant la purge"), 100, false);
    ASSERT_TRUE(context().save().has_value());
    SharedDefaults::setInteger(30, SharedDefaultsKey::noteRetentionDays);

    std::shared_ptr<Note> written;
    const int turns = turnsDuring(purgeExpiredNotes(context()), [&] {
        // Before its page comes: the edit makes the note recent again.
        edited->content += QStringLiteral(" et complétée");
        // The age is measured from this date, so changing the text alone would leave the note
        // expired. The pass must go by the row as it stands when its page comes, not by a list
        // drawn up at the start.
        edited->updatedAt = kNow;
        written = note(QStringLiteral("écrite pendant la purge"), 0, false);
        EXPECT_TRUE(context().save().has_value());
    });

    EXPECT_GT(turns, 1) << "the purge held the main thread to its end";
    ASSERT_TRUE(written);
    QStringList left;
    for (const auto& n : stored<Note>())
        left << n->content;
    // QString sorts by character code: the space in "vieille favorite" comes before the comma in
    // "vieille, rouverte", and the accented é comes after v, which gives the order expected below.
    left.sort();
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("vieille favorite"),
                           QStringLiteral("vieille, rouverte pendant la purge et complétée"),
                           QStringLiteral("écrite pendant la purge")}));
    const auto tombstones = stored<DeletionTombstone>();
    EXPECT_EQ(tombstones.size(), size_t(expired));
    // A set drops repeats, so 1000 tombstones with 1000 distinct ids prove one for each deleted
    // note and none written twice.
    QSet<QUuid> traced;
    for (const auto& t : tombstones) {
        traced.insert(t->recordID);
        EXPECT_EQ(t->typeRaw, QStringLiteral("note"));
        EXPECT_EQ(t->deletedAt, kNow.addDays(-100));
    }
    EXPECT_EQ(traced.size(), qsizetype(expired));
    EXPECT_FALSE(traced.contains(edited->id) || traced.contains(favourite->id) || traced.contains(written->id));
    // The window's own objects take what the store now holds.
    auto held = context().fetch<Note>();
    ASSERT_TRUE(held.has_value());
    // The favourite, the edited note and the one written meanwhile: the deleted ones have left the
    // main context as well.
    EXPECT_EQ(held->size(), 3u);
}

// A note deleted earlier keeps one tombstone, moved to the later date.
TEST_F(RetentionPurgeTest, ANotePurgeKeepsOneTombstonePerNote)
{
    auto old = note(QStringLiteral("vieille"), 100, false);
    // Differs from what the purge would write in both type and date, so the test can tell an
    // updated tombstone from an untouched one.
    context().insert(std::make_shared<DeletionTombstone>(old->id, QStringLiteral("prompt"), kNow.addDays(-200)));
    ASSERT_TRUE(context().save().has_value());
    SharedDefaults::setInteger(30, SharedDefaultsKey::noteRetentionDays);

    test::await(purgeExpiredNotes(context()));

    EXPECT_TRUE(stored<Note>().empty());
    const auto tombstones = stored<DeletionTombstone>();
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_EQ(tombstones[0]->typeRaw, QStringLiteral("note"));
    // The single tombstone has moved from 200 to 100 days back, the note's last edit, and its type
    // from "prompt" to "note".
    EXPECT_EQ(tombstones[0]->deletedAt, kNow.addDays(-100));
}

// As the dictations' purge, the notes' stops between two pages once the run's end begins.
TEST_F(RetentionPurgeTest, TheEndOfTheRunStopsTheNotePurgeAfterItsPageUnderWay)
{
    for (int i = 0; i < 1000; ++i)
        note(QStringLiteral("vieille note %1").arg(i), 100, false);
    ASSERT_TRUE(context().save().has_value());
    SharedDefaults::setInteger(30, SharedDefaultsKey::noteRetentionDays);
    QObject::connect(container.get(), &ModelContainer::savesReleased, container.get(), [] { RunEnd::begin(); });

    test::await(purgeExpiredNotes(context()));

    // Only bounds are checked: some notes must have gone and some must remain, without tying the
    // test to the size of a page.
    const auto left = stored<Note>().size();
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, 1000u);
    // The sum holds at whatever page the pass stops only if a page's deletions and its tombstones
    // are saved together.
    EXPECT_EQ(stored<DeletionTombstone>().size(), 1000u - left) << "every deleted note has its tombstone";
    // The number in the log must agree with the store: with 700 notes left, for example, the line
    // has to say 300.
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("APP rétention notes: arrêtée par la fermeture après %1 note(s) "
                                                       "supprimée(s), la suite au prochain lancement")
                                            .arg(1000 - left)));
}

} // namespace tirn

// The check of a copy: what counts as missing, what a deletion or a monthly aggregate
// excuses, and an older store that cannot be read, which never passes.
#include "backup/CloudMigratorVerify.h"

#include "MigrationStores.h"
#include "backup/CloudMigratorCopy.h"
#include "support/Await.h"

#include <cstdlib>
#include <ctime>

using namespace tirn;
using namespace tirn::test;

namespace {

// Ages in these tests count back from this instant: 61 days before it is 10 April 2025, 60 days is
// 11 April and 59 days is 12 April.
const QDateTime verifyNow(QDate(2025, 6, 10), QTime(12, 0, 0), Qt::UTC);

class CloudMigratorVerifyTest : public MigrationStores {
protected:
    // The clock is overridden after the base set-up, so this fixed time is the one in force once a
    // test body starts, whatever the base did.
    void SetUp() override
    {
        MigrationStores::SetUp();
        Clock::setOverride([] { return verifyNow; });
    }
    // Blocks until the asynchronous check has finished and gives its count: zero means that
    // nothing is missing, and a kind that cannot be read also makes it positive.
    qint64 verify() { return await(CloudMigrator::verify(legacy(), cloud())); }
    // Path of the first configuration's file, which the raw SQL edits directly. The tables a test
    // touches must therefore live in that file.
    QString cloudFile() const { return cloudContainer->configurations().front().filePath; }
    // The raw SQL matches ids as text, and SQLite's = is case-sensitive by default. An id in
    // another case or with braces would delete nothing, and the counts expected afterwards would
    // be wrong.
    static QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
};

TEST_F(CloudMigratorVerifyTest, AnEmptyOlderStoreIsComplete)
{
    // The record exists in the cloud store alone, so a check that compared both ways would report
    // it.
    add(cloud(), std::make_shared<Note>(QStringLiteral("d'ailleurs"), QString(), false));
    save(cloud());
    EXPECT_EQ(verify(), 0);
    EXPECT_TRUE(migrationLines().isEmpty());
}

TEST_F(CloudMigratorVerifyTest, MissingNotesAndADictationAreCountedAndNamed)
{
    QList<QUuid> notes;
    for (int i = 0; i < 5; ++i)
        notes << add(legacy(), std::make_shared<Note>(QStringLiteral("Note %1").arg(i), QStringLiteral("texte"), false))
                     ->id;
    // This dictation is kept in a variable because its id is needed twice, to delete its row and
    // to build the expected line. The next one stays in both stores and must not be reported.
    auto lost = add(legacy(), dictation(QStringLiteral("perdue"), verifyNow.addDays(-1)));
    add(legacy(), dictation(QStringLiteral("arrivée"), verifyNow.addDays(-2)));
    save(legacy());
    // The copy is first shown to be complete, so whatever is reported further down comes from the
    // rows deleted by hand.
    ASSERT_TRUE(await(CloudMigrator::copyStore(legacy(), cloud())).has_value());
    EXPECT_EQ(verify(), 0);

    // Taken away behind the store's back, without tombstones.
    for (int i = 0; i < 3; ++i)
        runSql(cloudFile(), QStringLiteral("DELETE FROM \"Note\" WHERE id = '%1'").arg(upper(notes[i])));
    runSql(cloudFile(), QStringLiteral("DELETE FROM \"Transcription\" WHERE id = '%1'").arg(upper(lost->id)));
    // Rows only the cloud store has never count.
    add(cloud(), std::make_shared<Note>(QStringLiteral("d'ailleurs"), QString(), false));
    save(cloud());

    // Three notes and one dictation make 4. Missing notes share one line that carries their
    // number, whereas a missing dictation gets a line with its own id.
    EXPECT_EQ(verify(), 4);
    EXPECT_EQ(
        migrationLines(),
        (QStringList{QStringLiteral("MIGRATION vérification : 3 Note manquant(s)"),
                     QStringLiteral("MIGRATION vérification : transcription %1 manquante").arg(upper(lost->id))}));
}

TEST_F(CloudMigratorVerifyTest, ACloudTombstoneExcusesANoteButNotASuggestion)
{
    auto note = add(legacy(), std::make_shared<Note>(QStringLiteral("effacée"), QString(), false));
    auto suggestion = add(legacy(),
                          std::make_shared<LearningSuggestion>(LearningSuggestion::Kind::styleRule,
                                                               QStringLiteral("Style"), QString(), std::nullopt,
                                                               QStringList(), std::nullopt, 0, std::nullopt));
    // A legacy tombstone is present when any cloud tombstone names its record.
    auto oldTombstone =
        add(legacy(), std::make_shared<DeletionTombstone>(note->id, QStringLiteral("note"), verifyNow.addDays(-3)));
    save(legacy());
    add(cloud(), std::make_shared<DeletionTombstone>(note->id, QStringLiteral("note"), verifyNow.addDays(-1)));
    // This tombstone names the suggestion's id, yet the suggestion still counts as missing: a
    // matching recordID is not enough to excuse that kind.
    add(cloud(), std::make_shared<DeletionTombstone>(suggestion->id, QStringLiteral("note"), verifyNow.addDays(-1)));
    save(cloud());
    (void)oldTombstone;

    // Of the three older records, the note is excused by its tombstone and the old tombstone is
    // matched through the note's id, although its date differs by two days. That leaves the
    // suggestion, hence 1.
    EXPECT_EQ(verify(), 1);
    EXPECT_EQ(migrationLines(),
              QStringList{QStringLiteral("MIGRATION vérification : 1 LearningSuggestion manquant(s)")});
}

TEST_F(CloudMigratorVerifyTest, APurgedDictationLivesOnInItsMonthsAggregate)
{
    // Late on the last day of February in UTC is already March in Paris: the month is local.
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    // Paris is one hour ahead of UTC in winter, so this is 00:30 on 1 March there. A month taken
    // in UTC would look for a February aggregate, and the first case would wrongly be missing.
    const QDateTime lateFebruary(QDate(2025, 2, 28), QTime(23, 30), Qt::UTC);
    struct Case {
        qint64 purgedDaysAgo; // 0: never purged
        bool bucketInMarch;
        bool missing;
    };
    // The purge must be more than 60 days old: 61 is excused, while 59 and exactly 60 are not. The
    // fourth case has the right month but no purge, and the last has an old enough purge but a
    // creation month without an aggregate.
    const Case cases[] = {{61, true, false}, {59, true, true}, {60, true, true}, {0, true, true}, {61, false, true}};
    QList<QUuid> expectedMissing;
    for (const Case& c : cases) {
        auto t = add(legacy(), dictation(QString(), lateFebruary));
        if (c.purgedDaysAgo)
            t->purgedAt = verifyNow.addDays(-c.purgedDaysAgo);
        // Forty days earlier is 19 January in UTC and 20 January in Paris, so the month is January
        // under either reading.
        if (!c.bucketInMarch)
            t->createdAt = lateFebruary.addDays(-40); // January: no aggregate
        // Ids are collected in insertion order, and the lines are later compared as a list, so the
        // order of the report matters too.
        if (c.missing)
            expectedMissing << t->id;
    }
    save(legacy());
    // The aggregate of March, and one of the month of the purges, which excuses nothing.
    add(cloud(), std::make_shared<MonthlyStatsBucket>(2025, 3));
    // The purges fall on 10, 11 and 12 April. If the check used the month of the purge instead of
    // the month of creation, this bucket would excuse the January case.
    add(cloud(), std::make_shared<MonthlyStatsBucket>(2025, 4));
    save(cloud());

    EXPECT_EQ(verify(), expectedMissing.size());
    QStringList expected;
    for (const QUuid& id : expectedMissing)
        expected << QStringLiteral("MIGRATION vérification : transcription %1 manquante").arg(upper(id));
    EXPECT_EQ(migrationLines(), expected);
}

TEST_F(CloudMigratorVerifyTest, AKindOfTheOlderStoreThatCannotBeReadFailsTheCheck)
{
    seedEveryKind();
    // A result of zero before the table is dropped ties the later failure to that one change.
    ASSERT_TRUE(await(CloudMigrator::copyStore(legacy(), cloud())).has_value());
    ASSERT_EQ(verify(), 0);

    runSql(ModelStore::legacyStorePath(), QStringLiteral("DROP TABLE \"LearningSuggestion\""));
    // The test asks for a positive result rather than an exact one, since unread records cannot be
    // counted one by one. What matters is that the result cannot be taken for a complete copy.
    EXPECT_GT(verify(), 0);
    const QStringList lines = migrationLines();
    ASSERT_EQ(lines.size(), 1);
    // Just the start of the line is compared, which leaves room for further text after it.
    EXPECT_TRUE(lines.front().startsWith(
        QStringLiteral("MIGRATION vérification : LearningSuggestion illisible(s) dans l'ancienne base")))
        << lines.front().toStdString();
}

} // namespace

/*
 * Checks the purge that reduces TransformationStat rows sharing an id to one. Duplicates are
 * inserted with plain SQL, the purge is run through runSingleFlight, and the tests then look at
 * the surviving rows, the log line and the stored "done" flag. The flag is set after a successful
 * purge and stays unset for an empty table or a failed save, so that a later call tries again.
 * Once it is set, only a table of more than twenty thousand rows is scanned. The last tests cover
 * writes made during the scan, a refused save and two calls at once.
 */
#include "stats/DuplicateStatPurge.h"

#include "StatsStore.h"
#include "base/SettingsSuite.h"
#include "model/TransformationStat.h"
#include "support/Await.h"
#include "support/StatementTrace.h"

#include <QLocale>
#include <QTimer>

#include <clocale>

using namespace tirn;
using namespace tirn::test;

namespace {

class Purge : public StatsStore {
protected:
    // Rows written by another program, `count` of them with fresh ids, each created a
    // second after the previous one.
    void seedStats(int count, std::vector<std::pair<QString, QDateTime>> extra = {})
    {
        auto db = SqliteDatabase::open(ModelStore::legacyStorePath()).value();
        ASSERT_TRUE(db->begin().has_value());
        // The generated rows are appended after `extra`, so the caller's own rows are inserted
        // first and get the lowest numbers.
        for (int i = 0; i < count; ++i)
            extra.emplace_back(uuid(), now.addSecs(-100000 + i));
        // fixCount and source both carry the insertion index, which tells a test which duplicate
        // survived: "row 1" is the second row of `extra`. The numbering restarts at 0 on each
        // call.
        for (size_t i = 0; i < extra.size(); ++i)
            ASSERT_TRUE(
                db->execute(
                      QStringLiteral(
                          "INSERT INTO TransformationStat (id, fixCount, wordCount, source, createdAt, dedupSalt) "
                          "VALUES (?, ?, 10, ?, ?, ?)"),
                      {extra[i].first, qint64(i), QStringLiteral("row %1").arg(i), ms(extra[i].second), uuid()})
                    .has_value());
        ASSERT_TRUE(db->commit().has_value());
    }
    // Counts on a separate connection, so only committed rows are seen. An empty id counts the
    // whole table; otherwise the id is compared as text and must be spelled as it is stored.
    qint64 rows(const QString& id = {})
    {
        auto db = SqliteDatabase::open(ModelStore::legacyStorePath()).value();
        const auto r = id.isEmpty()
            ? db->query(QStringLiteral("SELECT count(*) FROM TransformationStat"))
            : db->query(QStringLiteral("SELECT count(*) FROM TransformationStat WHERE id = ?"), {id});
        return std::get<qint64>(r->front()[0]);
    }
    // Returns each row with this id, where a fetch by id would give a single object and hide a
    // duplicate. The new context reads the stored state and not objects already loaded in
    // context().
    std::vector<std::shared_ptr<TransformationStat>> withID(const QString& id)
    {
        auto fresh = container->makeContext();
        FetchDescriptor<TransformationStat> d;
        d.where = {ColumnMatch::equal(QStringLiteral("id"), QUuid::fromString(id))};
        return fresh->fetch(d).value();
    }
    // Three states matter: no value means that no purge was recorded as done, which is not the
    // same as a stored false.
    static std::optional<bool> flag()
    {
        return SettingsSuite::standard().boolean(QString::fromLatin1(DuplicateStatPurge::doneKey));
    }
    static void setFlag()
    {
        SettingsSuite::standard().setBoolean(QString::fromLatin1(DuplicateStatPurge::doneKey), true);
    }
    static QStringList purgeLines() { return logLines(QStringLiteral("PURGE TransformationStat")); }
};

} // namespace

TEST_F(Purge, AnEmptyTableIsLeftAloneAndTheFlagUnset)
{
    await(DuplicateStatPurge::runSingleFlight(context()));
    // Leaving the flag unset lets a later call scan the table once it has rows.
    EXPECT_FALSE(flag().has_value());
    EXPECT_TRUE(purgeLines().isEmpty());
}

TEST_F(Purge, TwoRowsSharingAnIdBecomeOneHoldingTheEarlierValues)
{
    // French Canadian formatting uses a decimal comma, and the log line must still read "0.0 s".
    // The C library and Qt keep separate locales, so both are set.
    qputenv("LC_ALL", "fr_CA.UTF-8");
    std::setlocale(LC_ALL, "fr_CA.UTF-8");
    QLocale::setDefault(QLocale(QStringLiteral("fr_CA")));
    const QString id = uuid();
    // The later row is inserted first, so keeping "row 1" proves that the date decides and not the
    // insertion order.
    seedStats(0, {{id, now.addSecs(-10)}, {id, now.addSecs(-20)}});
    const QUuid oldSalt = withID(id).front()->dedupSalt;

    await(DuplicateStatPurge::runSingleFlight(context()));
    const auto kept = withID(id);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->fixCount, 1);
    EXPECT_EQ(kept[0]->source, QStringLiteral("row 1"));
    EXPECT_EQ(kept[0]->createdAt, now.addSecs(-20));
    // The survivor is written as an INSERT, which is why the trigger in the failed save test can
    // stop the purge, and it does not keep the salt read before.
    EXPECT_NE(kept[0]->dedupSalt, oldSalt);
    const QStringList lines = purgeLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("PURGE TransformationStat : 1 doublons supprimés (2 → 1) en 0.0 s")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[SYNC]")));
    EXPECT_EQ(flag(), true);
}

TEST_F(Purge, OnlyTheIdGroupsRowsAndTheFirstOfEqualDatesWins)
{
    const QString tied = uuid();
    const QDateTime same = now.addDays(-1);
    // Four rows share one date but only two share an id. With the three generated rows that makes
    // 7, and exactly one may go.
    seedStats(3, {{tied, same}, {tied, same}, {uuid(), same}, {uuid(), same}});
    await(DuplicateStatPurge::runSingleFlight(context()));
    EXPECT_EQ(rows(), 6);
    const auto kept = withID(tied);
    ASSERT_EQ(kept.size(), 1u);
    // With equal dates there is no earlier row, so the first one inserted is kept.
    EXPECT_EQ(kept[0]->source, QStringLiteral("row 0"));
    EXPECT_TRUE(purgeLines().first().contains(QStringLiteral("(7 → 6)")));
}

TEST_F(Purge, OnceDoneOnlyATableOfMoreThanTwentyThousandRowsIsScannedAgain)
{
    setFlag();
    const QString id = uuid();
    // 19998 generated rows and the pair make exactly 20000, which is not above the limit: the
    // duplicate stays.
    seedStats(19998, {{id, now}, {id, now.addSecs(-1)}});
    await(DuplicateStatPurge::runSingleFlight(context()));
    EXPECT_EQ(rows(), 20000);
    EXPECT_TRUE(purgeLines().isEmpty());

    // One more row makes 20001, enough for a scan despite the flag; removing the duplicate brings
    // the table back to 20000.
    seedStats(1);
    await(DuplicateStatPurge::runSingleFlight(context()));
    EXPECT_EQ(rows(), 20000);
    EXPECT_EQ(rows(id), 1);
    ASSERT_EQ(purgeLines().size(), 1);
    EXPECT_TRUE(purgeLines().first().contains(QStringLiteral("1 doublons supprimés (20001 → 20000)")));
}

TEST_F(Purge, RowsWrittenWhileTheScanGivesTheThreadBackSurvive)
{
    const QString id = uuid();
    // 2502 rows, more than one page, so the scan has to pause before it has read them all.
    seedStats(2500, {{id, now}, {id, now.addSecs(-1)}});
    auto saved = std::make_shared<TransformationStat>(7, 70, QStringLiteral("saved meanwhile"), now);
    auto pending = std::make_shared<TransformationStat>(8, 80, QStringLiteral("pending meanwhile"), now);
    std::unique_ptr<ModelContext> other = container->makeContext();
    // Runs at the scan's first pause, after its first page.
    QTimer::singleShot(0, [&] {
        other->insert(saved);
        ASSERT_TRUE(other->save().has_value());
        // Inserted in the purge's own context and left unsaved: the purge must neither drop it nor
        // take it for a duplicate.
        context().insert(pending);
    });
    await(DuplicateStatPurge::runSingleFlight(context()));
    ASSERT_TRUE(context().save().has_value());
    // 2502 seeded rows, less one duplicate, plus the two written during the scan.
    EXPECT_EQ(rows(), 2503);
    // rows() compares text, so the id is put in the stored form: upper case, without braces.
    const QString savedID = saved->id.toString(QUuid::WithoutBraces).toUpper();
    const QString pendingID = pending->id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(rows(savedID), 1);
    EXPECT_EQ(withID(savedID).front()->source, QStringLiteral("saved meanwhile"));
    EXPECT_EQ(rows(pendingID), 1);
    EXPECT_EQ(rows(id), 1);
}

TEST_F(Purge, AFailedSaveChangesNothingAndLeavesTheFlagUnset)
{
    const QString id = uuid();
    seedStats(3, {{id, now}, {id, now.addSecs(-1)}});
    const QString refuse = QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON TransformationStat BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // Created after the seeding, which would otherwise be refused as well.
    ASSERT_TRUE(container->database(0).exec(refuse).has_value());
    await(DuplicateStatPurge::runSingleFlight(context()));
    // All five rows are still there, so the deletions were undone along with the refused insert.
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(rows(id), 2);
    EXPECT_FALSE(flag().has_value());
    EXPECT_TRUE(purgeLines().isEmpty());
    // Changes left behind in the context would be written by the next unrelated save.
    EXPECT_FALSE(context().hasChanges());

    ASSERT_TRUE(container->database(0).exec(QStringLiteral("DROP TRIGGER refuse")).has_value());
    // The same call succeeds now because the unset flag allows a new scan.
    await(DuplicateStatPurge::runSingleFlight(context()));
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(flag(), true);
}

TEST_F(Purge, ASecondCallerWaitsForTheRunningPurgeAndStartsNone)
{
    const QString id = uuid();
    seedStats(2000, {{id, now}, {id, now.addSecs(-1)}});
    // Traces the container's connection only; the counts made by rows() use another one and do not
    // disturb the figures below.
    StatementTrace trace(container->database(0).handle());
    auto first = DuplicateStatPurge::runSingleFlight(context());
    auto second = DuplicateStatPurge::runSingleFlight(context());
    // The second call is awaited first on purpose: if it returned at once instead of waiting, the
    // duplicate would still be counted below.
    await(std::move(second));
    EXPECT_EQ(rows(), 2001); // the running purge had ended when the second call returned
    await(std::move(first));
    trace.stop();
    EXPECT_EQ(purgeLines().size(), 1);
    EXPECT_EQ(trace.statements.filter(QStringLiteral("SELECT count(*) FROM \"TransformationStat\"")).size(),
              2);                                                                     // the call's, the scan's
    EXPECT_EQ(trace.statements.filter(QStringLiteral("LIMIT ? OFFSET ?")).size(), 2); // two pages, one scan
}

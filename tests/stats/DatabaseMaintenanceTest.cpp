/*
 * Runs the maintenance passes against a real SQLite store and reads back what they leave. Rows are
 * seeded with plain SQL on a separate connection, a pass folds old dictations into monthly buckets
 * and old usage records into daily ones, and the results are checked through a model context and
 * by counting rows in the file. The two fold functions called alone leave their changes in the
 * context, so the test must save before counting; the full and recurring passes save by
 * themselves. Later tests start passes, saves and a shutdown while a fold is between two pages, to
 * check that no row is folded twice or lost.
 */
#include "stats/DatabaseMaintenance.h"

#include "StatsStore.h"
#include "base/Detached.h"
#include "base/RunEnd.h"
#include "core/SharedDefaults.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/StatsBuckets.h"
#include "model/Transcription.h"
#include "support/Await.h"

#include <QTimer>

using namespace tirn;
using namespace tirn::test;

namespace {

// One dictation to insert. Tests fill it by position, so the order of the fields is part of its
// use. An unset purgedAt means a live dictation, which the fold must not take.
struct Seeded {
    QString id;
    QDateTime createdAt;
    std::optional<QDateTime> purgedAt;
    QString text = QStringLiteral("un deux trois");
    QString modeName = QStringLiteral("Email");
    std::optional<QString> category;
    std::optional<QString> fallback;
};

// An unset optional becomes a default SqlValue and a set one the milliseconds since the epoch, so
// "never purged" stays distinct from any date.
SqlValue optionalDate(const std::optional<QDateTime>& d)
{
    return d ? SqlValue(d->toMSecsSinceEpoch()) : SqlValue();
}
SqlValue optionalText(const std::optional<QString>& s)
{
    return s ? SqlValue(*s) : SqlValue();
}

class Maintenance : public StatsStore {
protected:
    // Columns not taken from the argument are constant, so expected sums are multiples: two rows
    // give 5.0 seconds, 4 AI fixes, 2 enhanced, 2 offline and 0 sent to computers. The id comes
    // from the caller, which lets a test insert the same id twice, while dedupSalt is fresh for
    // each row.
    void seedDictation(const Seeded& d)
    {
        seed(QStringLiteral(
                 "INSERT INTO Transcription (id, text, createdAt, duration, modeName, transcriptionProvider, "
                 "transcriptionModel, enhancedByAI, isCloudStarred, aiFixCount, categoryRaw, purgedAt, wasMadeOffline, "
                 "wasSentToComputers, fallbackTranscriptionModelUsed, dedupSalt) "
                 "VALUES (?, ?, ?, 2.5, ?, 'groq', 'whisper', 1, 0, 2, ?, ?, 1, 0, ?, ?)"),
             {d.id, d.text, ms(d.createdAt), d.modeName, optionalText(d.category), optionalDate(d.purgedAt),
              optionalText(d.fallback), uuid()});
    }
    // Provider and kind are fixed, so two records differ in their usage line only through the
    // model: "gpt-4o" is expected under "openai|gpt-4o|ai". Each record adds 100 input tokens, 20
    // output tokens and half a second of audio.
    void seedUsage(const QDateTime& date, const QString& model, double cost)
    {
        seed(QStringLiteral(
                 "INSERT INTO APIUsageRecord (id, date, providerRaw, model, kindRaw, inputTokens, outputTokens, "
                 "audioSeconds, costUSD, dedupSalt) VALUES (?, ?, 'openai', ?, 'ai', 100, 20, 0.5, ?, ?)"),
             {uuid(), ms(date), model, cost, uuid()});
    }
    // The bucket's id is computed from year and month, so a month is found without a search by
    // date. The result is null when no such bucket exists, hence the ASSERT_TRUE before a test
    // reads its fields.
    std::shared_ptr<MonthlyStatsBucket> month(int year, int month)
    {
        return context().fetchByID<MonthlyStatsBucket>(StatsBuckets::bucketID(StatsBuckets::monthlyKey(year, month)));
    }
    // Opens a connection of its own, so it sees what has been committed to the file and not what a
    // context still holds unsaved. The table name is joined into the text because SQL cannot bind
    // a name as a parameter.
    qsizetype count(const char* table)
    {
        auto db = SqliteDatabase::open(ModelStore::legacyStorePath()).value();
        return qsizetype(
            std::get<qint64>(db->query(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table))->front()[0]));
    }
    QDateTime utc(int y, int m, int d, int h) const { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); }
    // Dictations of March 2025 purged 90 days ago, two words each.
    void seedPurged(int n)
    {
        auto db = SqliteDatabase::open(ModelStore::legacyStorePath()).value();
        // One transaction around the loop: otherwise each INSERT would commit by itself, which is
        // slow for a thousand rows, and the rows would appear one by one.
        ASSERT_TRUE(db->begin().has_value());
        // The rows share one creation time, so n of them must end in a single March bucket with
        // count n and 2n words; 450 rows give 900 words.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(db->execute(QStringLiteral(
                                        "INSERT INTO Transcription (id, text, createdAt, duration, purgedAt, modeName) "
                                        "VALUES (?, 'un deux', ?, 1.0, ?, 'Email')"),
                                    {uuid(), ms(utc(2025, 3, 12, 12)), ms(now.addDays(-90))})
                            .has_value());
        ASSERT_TRUE(db->commit().has_value());
    }
};

} // namespace

TEST_F(Maintenance, OldPurgedDictationsFoldIntoTheMonthsOfTheLocalCalendar)
{
    // The cut-off is 60 days, the 5184000 seconds used further down, so 61 days is just past it.
    const QDateTime purged = now.addDays(-61);
    // Two rows will carry this id. Both must leave the table, but only one may be counted in the
    // bucket.
    const QString repeated = uuid();
    // Sunday 2 March 22:00 in Toronto, Monday in UTC.
    seedDictation({repeated, utc(2025, 3, 3, 3), purged, QStringLiteral("un deux trois"), QStringLiteral("Email"),
                   QStringLiteral("email"), QStringLiteral("failed")});
    // The second row with the same id. Its word "copie" and its mode "Autre" must not show up in
    // March's totals.
    seedDictation({repeated, utc(2025, 3, 10, 12), purged, QStringLiteral("copie"), QStringLiteral("Autre"), {}, {}});
    // Monday 31 March 22:00 in Toronto: still March there.
    seedDictation(
        {uuid(), utc(2025, 4, 1, 2), purged, QStringLiteral("un deux trois quatre"), QStringLiteral("Email"), {}, {}});
    // Mode and category are present but empty here, unlike the unset category of the row before;
    // neither may produce a key in the JSON counts.
    seedDictation({uuid(), utc(2025, 4, 15, 12), purged, QStringLiteral("cinq"), QString(), QString(), {}});
    // Purged exactly at the cut-off, and never purged: both stay.
    seedDictation(
        {uuid(), utc(2025, 4, 16, 12), now.addSecs(-5184000), QStringLiteral("six"), QStringLiteral("Email"), {}, {}});
    seedDictation({uuid(), utc(2024, 1, 1, 12), std::nullopt, QStringLiteral("sept"), QStringLiteral("Email"), {}, {}});

    // Four rows are taken, the repeated one included, although the buckets count three dictations:
    // two in March and one in April.
    EXPECT_EQ(await(DatabaseMaintenance::aggregatePurgedTranscriptions(context())), 4);
    // The fold only changes the context. Without this save the counts below, read from the file,
    // would still show the six seeded rows and no bucket.
    ASSERT_TRUE(context().save().has_value());
    EXPECT_EQ(count("Transcription"), 2);
    EXPECT_EQ(count("MonthlyStatsBucket"), 2);

    const auto march = month(2025, 3);
    ASSERT_TRUE(march);
    EXPECT_EQ(march->count, 2);
    // Three words from the first row and four from the one of 31 March; the repeated id would have
    // made it eight.
    EXPECT_EQ(march->words, 7);
    EXPECT_EQ(march->durationSeconds, 5.0);
    EXPECT_EQ(march->aiFixCount, 4);
    EXPECT_EQ(march->enhancedCount, 2);
    EXPECT_EQ(march->offlineCount, 2);
    EXPECT_EQ(march->sentToComputersCount, 0);
    EXPECT_EQ(march->fallbackCount, 1);
    EXPECT_EQ(march->longestWords, 4);
    // The date kept is the exact instant of the four-word dictation. In UTC it reads 1 April,
    // though the row belongs to March in local time.
    EXPECT_EQ(march->longestDate, utc(2025, 4, 1, 2));
    EXPECT_EQ(march->modeCountsJSON, QByteArray(R"({"Email":2})"));
    // The 31 March row has no category, so the category counts add up to less than the bucket's
    // count.
    EXPECT_EQ(march->categoryCountsJSON, QByteArray(R"({"email":1})"));
    // Weekdays are numbered from Sunday as 1 and follow the local calendar: Sunday 2 March gives
    // "1" and Monday 31 March gives "2". In UTC they would have been Monday and Tuesday.
    EXPECT_EQ(march->weekdayCountsJSON, QByteArray(R"({"1":1,"2":1})"));

    const auto april = month(2025, 4);
    ASSERT_TRUE(april);
    EXPECT_EQ(april->count, 1);
    EXPECT_FALSE(april->modeCountsJSON.has_value());     // empty mode name
    EXPECT_FALSE(april->categoryCountsJSON.has_value()); // empty category
    EXPECT_EQ(april->weekdayCountsJSON, QByteArray(R"({"3":1})"));

    // A later run meets the same month and adds to its bucket.
    seedDictation({uuid(), utc(2025, 3, 20, 12), purged, QStringLiteral("huit"), QStringLiteral("Email"), {}, {}});
    EXPECT_EQ(await(DatabaseMaintenance::aggregatePurgedTranscriptions(context())), 1);
    ASSERT_TRUE(context().save().has_value());
    // Still two buckets: March grows from 2 to 3 instead of getting a second row.
    EXPECT_EQ(count("MonthlyStatsBucket"), 2);
    EXPECT_EQ(month(2025, 3)->count, 3);
}

TEST_F(Maintenance, OldUsageRecordsOfOneDayFoldIntoOneBucketWithALinePerModel)
{
    const QDateTime old = utc(2025, 5, 20, 15);
    seedUsage(old, QStringLiteral("gpt-4o"), 0.1);
    seedUsage(old.addSecs(60), QStringLiteral("gpt-4o-mini"), 0.2);
    // At 29 days this record is still too recent to be compacted, so it is the one left in the
    // table.
    seedUsage(now.addDays(-29), QStringLiteral("gpt-4o"), 1.0);

    EXPECT_EQ(await(DatabaseMaintenance::compactUsageRecords(context())), 2);
    ASSERT_TRUE(context().save().has_value());
    EXPECT_EQ(count("APIUsageRecord"), 1);
    const auto day = context().fetchByID<DailyUsageBucket>(StatsBuckets::bucketID(StatsBuckets::dailyKey(2025, 5, 20)));
    ASSERT_TRUE(day);
    EXPECT_EQ(day->callCount, 2);
    EXPECT_EQ(day->inputTokens, 200);
    // Written as a sum because the comparison is exact: in doubles 0.1 + 0.2 is not equal to 0.3.
    EXPECT_EQ(day->costUSD, 0.1 + 0.2);
    const auto lines = StatsBuckets::decodeUsageLines(*day);
    ASSERT_EQ(lines.size(), 2);
    // The day's totals cover both calls, while this line holds one model's share: one call, 100
    // and 20 tokens, 0.5 seconds and its own cost of 0.1.
    EXPECT_EQ(lines.value(QStringLiteral("openai|gpt-4o|ai")), (UsageLine{1, 100, 20, 0.5, 0.1}));
    EXPECT_EQ(lines.value(QStringLiteral("openai|gpt-4o-mini|ai")).calls, 1);
}

TEST_F(Maintenance, TheFullPassRunsOncePerVersionAndTheRecurringOneLogsOnlyWhatItFolds)
{
    ASSERT_TRUE(DatabaseMaintenance::needsFullMaintenance(QStringLiteral("1.0")));
    // Even with nothing to fold the full pass completes, writes its summary line and records
    // itself as done.
    EXPECT_EQ(await(DatabaseMaintenance::runFullPass(context())), DatabaseMaintenance::PassCounts{});
    const QStringList lines = logLines(QStringLiteral("[MAINT]"));
    ASSERT_EQ(lines.size(), 1); // no marker line
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral("MAINTENANCE 2.1 : 0 purgées agrégées, 0 textes dédupliqués, 0 usages compactés")))
        << lines[0].toStdString();
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::maintenanceV21Done), true);
    // The version is stored by the pass itself, and comparing it with the running one is what
    // makes needsFullMaintenance answer false just below.
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::maintenanceRanForVersion),
              DatabaseMaintenance::currentAppVersion());
    EXPECT_FALSE(DatabaseMaintenance::needsFullMaintenance());
    EXPECT_TRUE(DatabaseMaintenance::needsFullMaintenance(QStringLiteral("0.0.1-other")));
    EXPECT_FALSE(DatabaseMaintenance::needsFullMaintenance(QString())); // a build without a version

    await(DatabaseMaintenance::runRecurringPass(context()));
    // Still the single line of the full pass: a recurring pass that folds nothing writes none.
    EXPECT_EQ(logLines(QStringLiteral("[MAINT]")).size(), 1);
    seedUsage(utc(2025, 5, 1, 12), QStringLiteral("gpt-4o"), 0.5);
    await(DatabaseMaintenance::runRecurringPass(context()));
    EXPECT_EQ(logLines(QStringLiteral("MAINTENANCE continue : 0 purgées agrégées, 1 usages compactés")).size(), 1);
    // No save is made by the test here, so a count of zero shows that the recurring pass wrote its
    // own changes.
    EXPECT_EQ(count("APIUsageRecord"), 0);

    // A stored empty version differs from any real one.
    SharedDefaults::setString(QString(), SharedDefaultsKey::maintenanceRanForVersion);
    EXPECT_TRUE(DatabaseMaintenance::needsFullMaintenance());
    DatabaseMaintenance::markDone(QString());
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::maintenanceRanForVersion), QString());
}

TEST_F(Maintenance, TheFullPassClearsPreReleaseMarkersAndRedundantTextLayersOfLiveDictations)
{
    // The match is exact. "failed" is kept, while the capitalised form, the one with a trailing
    // space and the model name are cleared, which makes the three markers named in the log line.
    const char* markers[] = {"failed", "Failed", "failed ", "whisper-large-v3"};
    for (const char* marker : markers)
        seedDictation({uuid(),
                       utc(2025, 6, 1, 12),
                       std::nullopt,
                       QStringLiteral("texte"),
                       QStringLiteral("Email"),
                       {},
                       QString::fromLatin1(marker)});
    // Inserts a dictation and then sets its three text layers with an UPDATE, as seedDictation
    // does not write them. A null pointer leaves the layer without a value.
    auto layered = [&](const char* text, const char* raw, const char* after, const char* ai,
                       std::optional<QDateTime> purged) {
        const QString id = uuid();
        seedDictation({id, utc(2025, 6, 2, 12), purged, QString::fromUtf8(text), QStringLiteral("Email"), {}, {}});
        seed(QStringLiteral("UPDATE Transcription SET rawWhisperText = ?, afterReplacementsText = ?, aiOutputText = ? "
                            "WHERE id = ?"),
             {optionalText(raw ? std::optional(QString::fromUtf8(raw)) : std::nullopt),
              optionalText(after ? std::optional(QString::fromUtf8(after)) : std::nullopt),
              optionalText(ai ? std::optional(QString::fromUtf8(ai)) : std::nullopt), id});
        return id;
    };
    // All three layers repeat the final text, so all three are cleared, yet the pass counts this
    // as one dictation and not as three.
    const QString same = layered("x", "x", "x", "x", std::nullopt);
    // No layer equals the final text "a", so nothing here is redundant and each must survive.
    const QString distinct = layered("a", "b", "c", nullptr, std::nullopt);
    // Purged recently: the text step leaves it, the fold does not take it yet.
    const QString purged = layered("", "x", "x", nullptr, now.addDays(-1));

    const auto counts = await(DatabaseMaintenance::runFullPass(context()));
    // The fields are purged dictations, deduplicated texts and compacted usages, in the order of
    // the log line. Cleared markers are not part of these counts and appear only in their own
    // line.
    EXPECT_EQ(counts, (DatabaseMaintenance::PassCounts{0, 1, 0}));
    EXPECT_EQ(logLines(QStringLiteral("MAINTENANCE 3.1 : 3 marqueurs de secours pré-release remis à nil")).size(), 1);
    EXPECT_EQ(logLines(QStringLiteral("MAINTENANCE 2.1 : 0 purgées agrégées, 1 textes dédupliqués, 0 usages compactés"))
                  .size(),
              1);

    // A new context, so that the checks read the stored rows and not objects context() may already
    // hold.
    auto fresh = container->makeContext();
    FetchDescriptor<Transcription> marked;
    marked.where = {ColumnMatch::isNotNull(QStringLiteral("fallbackTranscriptionModelUsed"))};
    const auto kept = fresh->fetch(marked).value();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()->fallbackTranscriptionModelUsed, QStringLiteral("failed"));
    const auto byID = [&](const QString& id) { return fresh->fetchByID<Transcription>(QUuid::fromString(id)); };
    // A layer that still had a value, even an empty one, would make this true, since the test is
    // on the optional and not on its text.
    EXPECT_FALSE(byID(same)->rawWhisperText || byID(same)->afterReplacementsText || byID(same)->aiOutputText);
    EXPECT_EQ(byID(distinct)->afterReplacementsText, QStringLiteral("c"));
    EXPECT_EQ(byID(distinct)->rawWhisperText, QStringLiteral("b"));
    EXPECT_EQ(byID(purged)->afterReplacementsText, QStringLiteral("x"));
}

TEST_F(Maintenance, TwoPassesStartedTogetherFoldEachRowOnce)
{
    seedPurged(450);
    // Each pass gives the thread back every hundred rows; the second, on a context of its
    // own, would otherwise read rows the first has folded but not yet saved.
    auto other = container->makeContext();
    // Both passes are started before either is awaited, so they are in progress together when the
    // event loop runs.
    auto first = DatabaseMaintenance::runFullPass(context());
    auto second = DatabaseMaintenance::runFullPass(*other);
    const auto a = await(std::move(first));
    const auto b = await(std::move(second));
    // Only the sum is fixed. How the 450 rows are shared between the passes is not part of the
    // contract.
    EXPECT_EQ(a.purged + b.purged, 450);
    const auto march = month(2025, 3);
    ASSERT_TRUE(march);
    EXPECT_EQ(march->count, 450);
    EXPECT_EQ(march->words, 900);
    EXPECT_EQ(count("Transcription"), 0);
    EXPECT_EQ(count("MonthlyStatsBucket"), 1);
}

TEST_F(Maintenance, APassThatReplacesBucketsWaitsForTheFoldThatHoldsThem)
{
    seedPurged(350);
    // A pass that replaces the month's bucket by a copy, as the duplicate merge does, asked
    // for while the fold has given the thread back.
    bool replaced = false;
    // The lambda captures nothing and takes pointers as parameters: a coroutine copies its
    // parameters into its frame, whereas captures would live in the lambda object and could be
    // gone when it resumes.
    auto replaceBucket = [](ModelContext* context, bool* done) -> QCoro::Task<> {
        // Held until the coroutine ends, so the read, the replacement and the save happen in one
        // turn that no fold holding the same lock can cut into.
        StorePassLock::Hold turn = co_await context->container().passLock().acquire();
        const QUuid id = StatsBuckets::bucketID(StatsBuckets::monthlyKey(2025, 3));
        if (auto bucket = context->fetchByID<MonthlyStatsBucket>(id)) {
            auto copy = std::make_shared<MonthlyStatsBucket>(2025, 3);
            copy->count = bucket->count;
            copy->words = bucket->words;
            // If this happened mid-fold, the fold would go on adding to a removed bucket, and the
            // final count would fall short of 350.
            context->remove(bucket);
            context->insert(copy);
            (void)context->save();
        }
        *done = true;
    };
    // A zero timer fires when the event loop next runs, which here is the first time the pass
    // gives the thread back.
    QTimer::singleShot(0, [&] { startDetached(replaceBucket(&context(), &replaced)); });
    await(DatabaseMaintenance::runFullPass(context()));
    // The pass ending does not mean the replacement has had its turn, so wait for it before
    // reading the bucket.
    ASSERT_TRUE(spinUntil([&] { return replaced; }));
    const auto march = month(2025, 3);
    ASSERT_TRUE(march);
    EXPECT_EQ(march->count, 350);
    EXPECT_EQ(count("MonthlyStatsBucket"), 1);
}

TEST_F(Maintenance, ABacklogIsSavedInSlicesOfAHundredDictations)
{
    seedPurged(1000);
    // What each save leaves in the file: a save holds the window for as long as the rows it
    // writes take (a dictation's indexes and search entries with it), so no save may take
    // more than a frame's worth of the backlog at once.
    std::vector<qsizetype> left;
    // Serves as the connection's context object. Declared after `left`, it is destroyed first,
    // which disconnects the lambda before the vector it writes to goes away.
    QObject watch;
    QObject::connect(container.get(), &ModelContainer::didSave, &watch,
                     [&] { left.push_back(count("Transcription")); });
    const auto counts = await(DatabaseMaintenance::runFullPass(context()));
    EXPECT_EQ(counts.purged, 1000);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back(), 0);
    // Starts from the seeded total so that the first save is checked too. A save that removes no
    // dictation gives a difference of 0 and passes.
    qsizetype before = 1000;
    for (const qsizetype remaining : left) {
        EXPECT_LE(before - remaining, 100);
        before = remaining;
    }
    const auto march = month(2025, 3);
    ASSERT_TRUE(march);
    EXPECT_EQ(march->count, 1000);
    EXPECT_EQ(march->words, 2000);
}

TEST_F(Maintenance, TheRowsAreWrittenOnAWorkerWhileTheWindowsSavesWaitForThePageUnderWay)
{
    seedPurged(300);
    // A dictation finished while the fold writes a page: its save is held, not refused, and
    // made once the page is written.
    bool heldSeen = false;
    bool savedDuringThePass = false;
    QTimer watch;
    // An interval of zero polls on each turn of the event loop, so that the short time a page is
    // being written is not missed.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Acts once, the first time saves are found held; later pages are left alone.
        if (!container->savesHeld() || heldSeen)
            return;
        heldSeen = true;
        auto live = std::make_shared<Transcription>();
        live->text = QStringLiteral("dictée pendant la maintenance");
        live->createdAt = now;
        context().insert(live);
        // True although the save is only queued: the caller is not told of the delay and need not
        // retry.
        savedDuringThePass = context().save().has_value();
    });
    watch.start();
    const auto counts = await(DatabaseMaintenance::runFullPass(context()));
    watch.stop();
    EXPECT_TRUE(heldSeen);
    EXPECT_TRUE(savedDuringThePass);
    EXPECT_EQ(counts.purged, 300);
    EXPECT_FALSE(container->savesHeld());
    // Together with the row count below, this shows that the queued save was really made: nothing
    // is pending, and the live dictation is the one row left.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(count("Transcription"), 1);
    ASSERT_TRUE(month(2025, 3));
    EXPECT_EQ(month(2025, 3)->count, 300);
}

// The end of the run stops the full pass between two pages: the saves it held are made, the
// pass is not counted as done, and the next launch runs it again over what is left.
TEST_F(Maintenance, TheEndOfTheRunStopsTheFullPassBetweenTwoPagesAndLeavesItToTheNextLaunch)
{
    seedPurged(1000);
    ASSERT_TRUE(DatabaseMaintenance::needsFullMaintenance());
    // The end begins as the fold's first page hands the saves back.
    QObject::connect(container.get(), &ModelContainer::savesReleased, container.get(), [this] {
        // Saves may also be released when no dictation has been removed. The count picks the
        // release that follows a written page, when 900 rows are left.
        if (count("Transcription") < 1000)
            RunEnd::begin();
    });
    const auto counts = await(DatabaseMaintenance::runFullPass(context()));
    // Exactly one page of a hundred: the page under way is finished and saved, and no other is
    // begun.
    EXPECT_EQ(counts.purged, 100);
    EXPECT_FALSE(container->savesHeld());
    EXPECT_EQ(count("Transcription"), 900);
    // A stopped pass must not record the version, or the 900 remaining rows would not get their
    // full pass at the next launch.
    EXPECT_TRUE(DatabaseMaintenance::needsFullMaintenance());
    EXPECT_EQ(
        logLines(QStringLiteral("MAINTENANCE 2.1 : arrêtée par la fermeture, reprise au prochain lancement")).size(),
        1);
}

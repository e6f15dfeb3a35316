// What another computer's dictations do to this computer's totals once their batch is applied.
#include "SyncFixture.h"
#include "base/DebugLog.h"
#include "core/BackupStats.h"
#include "core/SharedDefaults.h"
#include "core/StatsRefresher.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"

using namespace tirn;
using namespace tirn::test;

namespace {

// Returns a dictation not yet in any store; the caller inserts and saves it. The two counts are
// set by hand and need not match the text, so a test picks the word total it wants, and 42
// characters stays in range until a case overwrites it.
std::shared_ptr<Transcription> dictation(qint64 words)
{
    auto t = std::make_shared<Transcription>(QStringLiteral("dictée"), 3.0, QStringLiteral("Normal"),
                                             QStringLiteral("groq"), QStringLiteral("whisper"), false);
    t->storedWordCount = words;
    t->storedCharCount = 42;
    return t;
}

// The receiving computer, its totals refreshed as the program's are.
struct Receiver : MirroredDevice {
    Receiver() : MirroredDevice(QStringLiteral("b"))
    {
        // The hook is set before the first sync, so the import of the very first batch can already
        // ask for a refresh.
        mirror->setStatisticsRefresh([](ModelContainer& container) { StatsSnapshot::requestRefresh(container); });
    }
    // The widgets' totals once every refresh asked so far has ended.
    StatsSnapshot totals()
    {
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value:
        // after 30 seconds without idle the test is marked failed, yet the last saved snapshot is
        // still returned.
        EXPECT_TRUE(spinUntil([] { return StatsRefresher::shared().isIdle(); }, std::chrono::seconds(30)));
        return StatsSnapshot::load();
    }
};

TEST(MirrorTotals, DictationsABatchBringsCountWithoutARelaunch)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a"));
    Receiver b;
    // A zero baseline, so that the 3 dictations and 60 words (10 + 20 + 30) found below can only
    // come from A's batch.
    ASSERT_EQ(b.totals().totalCount, 0);
    for (qint64 words : {10, 20, 30})
        a.context().insert(dictation(words));
    ASSERT_TRUE(a.context().save().has_value());
    a.sync();
    b.sync();
    ASSERT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Transcription")), 3);
    // Idle alone could hold before the refresh has begun, so the wait also asks for the expected
    // count.
    ASSERT_TRUE(spinUntil([&] { return StatsRefresher::shared().isIdle() && StatsSnapshot::load().totalCount == 3; },
                          std::chrono::seconds(30)));
    const StatsSnapshot totals = b.totals();
    EXPECT_EQ(totals.totalWords, 60);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest), 60);

    // A batch of notes only asks for no new count.
    int runs = 0;
    // Context object of the connection: declared after `runs`, it is destroyed first and
    // disconnects the lambda before the reference it holds dangles. Connecting only after totals()
    // saw the refresher idle keeps the dictations' own runs out of the count.
    QObject counter;
    QObject::connect(&StatsRefresher::shared(), &StatsRefresher::runFinished, &counter, [&runs] { ++runs; });
    saveNote(a.context(), QStringLiteral("rien à compter"));
    a.sync();
    b.sync();
    // Proves the note's batch was applied; without it, zero runs could just mean that nothing
    // arrived.
    ASSERT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Note")), 1);
    // No condition can signal that a run did not happen, so a stray one gets 200 ms to show
    // itself.
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(runs, 0);
}

TEST(MirrorTotals, CountsBeyondTheExchangeFileLimitsAreSkippedAndTheRestApplied)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a"));
    Receiver b;
    // What the exchange file refuses, saved on A as a damaged store or a faulty version would.
    const struct {
        // The text the log must name for this case; each `make` spoils just that field.
        const char* what;
        std::function<std::shared_ptr<PersistentModel>()> make;
    } refused[] = {
        {"Transcription.storedWordCount", [] { return dictation(qint64(1) << 62); }},
        {"Transcription.storedCharCount",
         [] {
             // Four valid words: had this record been let in, the word total below would be 11
             // instead of 7.
             auto t = dictation(4);
             t->storedCharCount = -1;
             return t;
         }},
        {"Transcription.duration",
         [] {
             auto t = dictation(4);
             t->duration = 1e11;
             return t;
         }},
        {"MonthlyStatsBucket.words",
         [] {
             auto m = std::make_shared<MonthlyStatsBucket>(2024, 3);
             m->count = 1;
             m->words = 2000000000000;
             return m;
         }},
        {"APIUsageRecord.costUSD",
         [] {
             auto u = std::make_shared<APIUsageRecord>();
             u->costUSD = 5e9;
             return u;
         }},
    };
    for (const auto& c : refused)
        a.context().insert(c.make());
    // Saved together with the five refused records and sent by one sync, so a single batch mixes
    // both kinds.
    a.context().insert(dictation(7));
    ASSERT_TRUE(a.context().save().has_value());
    a.sync();
    b.sync();

    // The one sound dictation arrives; nothing out of range reaches a total.
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM Transcription")), 1);
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM MonthlyStatsBucket")), 0);
    EXPECT_EQ(b.count(QStringLiteral("SELECT count(*) FROM APIUsageRecord")), 0);
    // Counted straight from B's store, whereas the snapshot checked further down goes through the
    // refresher.
    const BackupStats stats = BackupStats::compute(b.context());
    EXPECT_EQ(stats.totalCount, 1);
    EXPECT_EQ(stats.totalWords, 7);
    EXPECT_EQ(stats.allTimeCostUSD, 0);
    ASSERT_TRUE(spinUntil([&] { return StatsRefresher::shared().isIdle() && StatsSnapshot::load().totalCount == 1; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(b.totals().totalWords, 7);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest), 7);

    // The import says what it left out, and the batch is not read again.
    debuglog_testing::flush();
    const QString log = readDebugLog();
    for (const auto& c : refused)
        EXPECT_TRUE(log.contains(QStringLiteral("valeur hors limites pour ") + QLatin1String(c.what))) << c.what;
    // The 5 is the number of entries in `refused`; a case added there changes this text too.
    EXPECT_TRUE(log.contains(QStringLiteral("5 enregistrement(s) invalide(s) écarté(s) pour de bon")));
    // B's cursor for A has moved to batch 1 although five of its six records were left out.
    EXPECT_EQ(b.count(QStringLiteral("SELECT sequence FROM _MirrorCursor WHERE device = ?"), {a.id}), 1);
}

} // namespace

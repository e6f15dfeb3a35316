// The duplicate merge at the scale of a long-used installation, on a real SQLite file:
// 100,000 dictations, first without a duplicate, then with 1,000 of them stored twice; the
// longest time the main thread could not take input while the passes that find nothing ran,
// and while the one that merges ran, beside the longest an idle event loop waits on this
// machine.
#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "sync/DuplicateMerge.h"

#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace tirn {

namespace {

// Builds a store file through plain SQL, then times DuplicateMerge over it through the container's
// main context. Seeding and duplicating open connections of their own to the container's file, so
// rows reach the table without passing through the context. The order matters: the clean passes
// need a table free of duplicates, and the merging pass can be timed only once, because it uses up
// the copies it finds.
constexpr int dictationCount = 100000;
constexpr int duplicatedCount = 1000;

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void seed(const QString& path, const QDateTime& now)
{
    auto db = SqliteDatabase::open(path).value();
    // One transaction around all the inserts: outside it SQLite would commit each row by itself,
    // and seeding would take far longer.
    ASSERT_TRUE(db->begin().has_value());
    const QString dictation =
        QStringLiteral("INSERT INTO Transcription (id, text, createdAt, duration, modeName, transcriptionProvider, "
                       "transcriptionModel, "
                       "enhancedByAI, isCloudStarred, aiFixCount, storedWordCount, storedCharCount, wasMadeOffline, "
                       "wasSentToComputers, dedupSalt) "
                       "VALUES (?, ?, ?, 12.5, 'Normal', 'groq', 'whisper-large-v3-turbo', 0, 0, 1, 14, 80, 0, 0, ?)");
    // Rows step back 900 seconds each, so row 4 is an hour before `now` and the last about 1,041
    // days. Id, text and time differ on each row, which keeps the seeded table free of duplicates.
    for (int i = 0; i < dictationCount; ++i)
        ASSERT_TRUE(db->execute(dictation,
                                {uuid(), QStringLiteral("Bonjour, voici la note numéro %1 dictée ce matin.").arg(i),
                                 now.addSecs(-qint64(i) * 900).toMSecsSinceEpoch(), uuid()})
                        .has_value());
    ASSERT_TRUE(db->commit().has_value());
}

// A second copy of the first `count` dictations, with salts of their own, as mirroring leaves them.
void duplicate(const QString& path, int count)
{
    auto db = SqliteDatabase::open(path).value();
    // The copy keeps the id, text and time but is starred (1 against the seeded 0) and gets a
    // fresh salt, pieced together in the same uppercase 8-4-4-4-12 form as uuid(). Being a single
    // statement, it needs no explicit transaction.
    ASSERT_TRUE(
        db->execute(
              QStringLiteral(
                  "INSERT INTO Transcription (id, text, createdAt, duration, modeName, transcriptionProvider, "
                  "transcriptionModel, enhancedByAI, isCloudStarred, aiFixCount, storedWordCount, storedCharCount, "
                  "wasMadeOffline, wasSentToComputers, dedupSalt) "
                  "SELECT id, text, createdAt, duration, modeName, transcriptionProvider, transcriptionModel, "
                  "enhancedByAI, 1, aiFixCount, storedWordCount, storedCharCount, wasMadeOffline, wasSentToComputers, "
                  "upper(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || "
                  "'-A' "
                  "|| substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))) FROM Transcription ORDER BY rowid "
                  "LIMIT ?"),
              {SqlValue(qint64(count))})
            .has_value());
}

// Runs one pass to its end and returns its milliseconds; `longestStall` is only ever raised, so it
// holds the worst over the calls that share it.
double timedPass(ModelContext& context, bench::EventLoopStallProbe& probe, double& longestStall,
                 DuplicateMerge::Result& result)
{
    QElapsedTimer clock;
    probe.start();
    clock.start();
    // The coroutine takes its objects as parameters rather than captures; both references stay
    // valid because waitFor blocks until it ends.
    auto run = [](ModelContext& c, DuplicateMerge::Result& out) -> QCoro::Task<> {
        out = co_await DuplicateMerge::mergeDuplicates(c);
    };
    QCoro::waitFor(run(context, result));
    // Read before the probe is stopped, so that stopping it is not counted in the pass.
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    longestStall = std::max(longestStall, probe.stop());
    return ms;
}

} // namespace

TEST(DedupBench, PassWithoutAndWithDuplicatesAtScale)
{
    auto container = ModelStore::makeCloudContainer().value();
    const QString path = container->configurations().front().filePath;
    seed(path, Clock::now());
    ModelContext& context = container->mainContext();
    bench::note(QStringLiteral("dedup.idleLoopLongestStall"), bench::idleLoopLongestStall(), QStringLiteral("ms"));
    bench::EventLoopStallProbe probe;
    double cleanStall = 0;
    DuplicateMerge::Result result;

    bench::Samples clean;
    // A pass that finds nothing can be repeated over the same rows.
    for (int run = 0; run < bench::runCount(10); ++run) {
        clean.add(timedPass(context, probe, cleanStall, result));
        EXPECT_EQ(result, (DuplicateMerge::Result{0, 0}));
    }
    bench::report(QStringLiteral("dedup.pass.noDuplicates"), clean);
    EXPECT_LT(clean.p90(), 200);

    duplicate(path, duplicatedCount);
    double mergeStall = 0;
    const double merged = timedPass(context, probe, mergeStall, result);
    bench::note(QStringLiteral("dedup.pass.1000groups"), merged, QStringLiteral("ms"));
    // Each of the 1,000 copied ids has two rows: a thousand groups with one surplus row apiece, so
    // both numbers are 1,000.
    EXPECT_EQ(result, (DuplicateMerge::Result{duplicatedCount, duplicatedCount}));
    EXPECT_LT(merged, 2000);
    // 101,000 rows before the merge, 100,000 after: the surplus is gone and no other dictation
    // with it.
    EXPECT_EQ(context.fetchCount<Transcription>().value(), dictationCount);

    bench::noteStall(QStringLiteral("dedup.noDuplicates.longestMainThreadStall"), cleanStall);
    bench::noteStall(QStringLiteral("dedup.1000groups.longestMainThreadStall"), mergeStall);
    EXPECT_LT(cleanStall, bench::stallGoalMs);
    EXPECT_LT(mergeStall, bench::stallGoalMs);
}

} // namespace tirn

// The launch-time store upkeep at the scale of a long-used installation, on a real SQLite
// file: 100,000 dictations (half purged more than 60 days ago) and 50,000 usage records
// older than 30 days. The full pass, the recurring pass with nothing left to fold, and the
// correction-count purge once its flag is set; the longest time the main thread could not
// take input while they ran, beside the longest an idle event loop waits on this machine.
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "base/SqliteDatabase.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "stats/DatabaseMaintenance.h"
#include "stats/DuplicateStatPurge.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"

#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace tirn {

namespace {

constexpr int dictationCount = 100000;
constexpr int usageCount = 50000;
constexpr int statCount = 5000;

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Rows written straight into the file, in one transaction.
void seed(const QDateTime& now)
{
    auto db = SqliteDatabase::open(ModelStore::legacyStorePath()).value();
    ASSERT_TRUE(db->begin().has_value());
    const QString dictation = QStringLiteral(
        "INSERT INTO Transcription (id, text, createdAt, duration, modeName, transcriptionProvider, "
        "transcriptionModel, "
        "enhancedByAI, isCloudStarred, rawWhisperText, aiOutputText, aiFixCount, categoryRaw, purgedAt, "
        "storedWordCount, "
        "storedCharCount, wasMadeOffline, wasSentToComputers, dedupSalt) "
        "VALUES (?, ?, ?, 12.5, ?, 'groq', 'whisper-large-v3-turbo', ?, 0, ?, ?, 1, ?, ?, ?, ?, 0, 0, ?)");
    static const QString modes[] = {QStringLiteral("Normal"), QStringLiteral("Email"), QStringLiteral("Notes")};
    static const QString categories[] = {QStringLiteral("email"), QStringLiteral("document"),
                                         QStringLiteral("ai_prompt")};
    for (int i = 0; i < dictationCount; ++i) {
        const bool purged = i % 2 == 0;
        const QDateTime created = now.addSecs(-qint64(i) * 900); // about three years back
        const QString text = purged
            ? QString()
            : QStringLiteral("Bonjour, voici la note numéro %1 dictée pendant la réunion de ce matin.").arg(i);
        const bool enhanced = i % 3 == 0;
        // An earlier version kept the recognised text beside the final one even when they were
        // the same: a third of the live dictations carry such a redundant layer.
        const QString spoken = i % 3 == 1 ? text : text + QStringLiteral(" euh");
        const std::vector<SqlValue> values = {uuid(),
                                              text,
                                              created.toMSecsSinceEpoch(),
                                              modes[i % 3],
                                              qint64(enhanced ? 1 : 0),
                                              purged ? SqlValue() : SqlValue(spoken),
                                              enhanced && !purged ? SqlValue(text) : SqlValue(),
                                              categories[i % 3],
                                              purged ? SqlValue(now.addDays(-61 - (i % 700)).toMSecsSinceEpoch())
                                                     : SqlValue(),
                                              purged ? SqlValue(qint64(14)) : SqlValue(),
                                              purged ? SqlValue(qint64(80)) : SqlValue(),
                                              uuid()};
        ASSERT_TRUE(db->execute(dictation, values).has_value());
    }
    const QString usage = QStringLiteral(
        "INSERT INTO APIUsageRecord (id, date, providerRaw, model, kindRaw, inputTokens, "
        "outputTokens, audioSeconds, costUSD, dedupSalt) VALUES (?, ?, ?, ?, ?, 400, 80, 12.5, 0.0004, ?)");
    for (int i = 0; i < usageCount; ++i) {
        const bool ai = i % 2 == 0;
        ASSERT_TRUE(db->execute(usage,
                                {uuid(), now.addDays(-31).addSecs(-qint64(i) * 1200).toMSecsSinceEpoch(),
                                 ai ? QStringLiteral("openai") : QStringLiteral("groq"),
                                 ai ? QStringLiteral("gpt-4o-mini") : QStringLiteral("whisper-large-v3-turbo"),
                                 ai ? QStringLiteral("ai") : QStringLiteral("transcription"), uuid()})
                        .has_value());
    }
    const QString stat =
        QStringLiteral("INSERT INTO TransformationStat (id, fixCount, wordCount, source, createdAt, dedupSalt) "
                       "VALUES (?, 2, 30, 'mac', ?, ?)");
    for (int i = 0; i < statCount; ++i)
        ASSERT_TRUE(db->execute(stat, {uuid(), now.addSecs(-i).toMSecsSinceEpoch(), uuid()}).has_value());
    ASSERT_TRUE(db->commit().has_value());
}

// Runs the task `start` makes on the event loop while the probe watches it; wall-clock
// milliseconds. A task runs from its creation, so it is made inside the timing.
template <typename T>
double timed(const std::function<QCoro::Task<T>()>& start, bench::EventLoopStallProbe& probe, double& longestStall)
{
    QElapsedTimer clock;
    probe.start();
    clock.start();
    QCoro::waitFor(start());
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    longestStall = std::max(longestStall, probe.stop());
    return ms;
}

} // namespace

TEST(MaintenanceBench, FullPassRecurringPassAndPurgeAtScale)
{
    const QDateTime now = Clock::now();
    auto container = ModelStore::makeLegacyContainer().value();
    seed(now);
    ModelContext& context = container->mainContext();
    bench::note(QStringLiteral("maintenance.idleLoopLongestStall"), bench::idleLoopLongestStall(),
                QStringLiteral("ms"));
    bench::EventLoopStallProbe probe;
    double longestStall = 0;

    const std::function<QCoro::Task<DatabaseMaintenance::PassCounts>()> fullPass = [&] {
        return DatabaseMaintenance::runFullPass(context);
    };
    const std::function<QCoro::Task<>()> recurringPass = [&] { return DatabaseMaintenance::runRecurringPass(context); };
    const std::function<QCoro::Task<>()> purgePass = [&] { return DuplicateStatPurge::runSingleFlight(context); };
    const double full = timed(fullPass, probe, longestStall);
    bench::note(QStringLiteral("maintenance.fullPass"), full, QStringLiteral("ms"));
    EXPECT_EQ(context.fetchCount<Transcription>().value(), dictationCount / 2);
    EXPECT_GT(context.fetchCount<MonthlyStatsBucket>().value(), 0);
    // Deleting 50,000 dictations takes their words out of the search index: seconds in all,
    // on a worker, in pages of a few hundred rows whose saves each let the window's own go
    // first, which costs a little time against one long writer but leaves the window free.
    EXPECT_LT(full, 15000);

    bench::Samples recurring;
    for (int run = 0; run < bench::runCount(10); ++run)
        recurring.add(timed(recurringPass, probe, longestStall));
    bench::report(QStringLiteral("maintenance.recurringPass.nothingToFold"), recurring);
    EXPECT_LT(recurring.p90(), 100);

    SettingsSuite::standard().setBoolean(QString::fromLatin1(DuplicateStatPurge::doneKey), true);
    bench::Samples purge;
    for (int run = 0; run < bench::runCount(10); ++run)
        purge.add(timed(purgePass, probe, longestStall));
    bench::report(QStringLiteral("maintenance.purge.flagSet"), purge);
    EXPECT_LT(purge.p90(), 10);

    bench::noteStall(QStringLiteral("maintenance.longestMainThreadStall"), longestStall);
    EXPECT_LT(longestStall, bench::stallGoalMs);
}

} // namespace tirn

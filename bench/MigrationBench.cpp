// The move of a long-used installation into the synced store, on real SQLite files:
// an older store of 100,000 dictations (a few still waiting for the offline queue, the
// latest with audio) copied in chunks into an empty synced store, the supplementary
// copy and the check of the copy, without the waits for the other devices; the longest time
// the main thread could not take input meanwhile; beside it, SQLite's own rate for the same
// dictations, inserted in one statement into the synced store's schema.
#include "backup/CloudMigratorCopy.h"
#include "backup/CloudMigratorVerify.h"
#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace tirn {

namespace {

constexpr int migrationDictations = 100000;
constexpr int migrationWithAudio = 50;
constexpr int migrationWaiting = 10;

void addRecentDictations(ModelContext& context, const QDateTime& now)
{
    for (int i = 0; i < migrationWithAudio + migrationWaiting; ++i) {
        auto t = bench::sampleDictation(i, now.addSecs(3600));
        t->createdAt = now.addSecs(60 * (i + 1));
        t->audioData = QByteArray(64 * 1024, char('a' + i % 26));
        if (i >= migrationWithAudio)
            t->offlinePendingAt = t->createdAt;
        context.insert(t);
    }
    ASSERT_TRUE(context.save().has_value());
}

QStringList columnNames(SqliteDatabase& db, const QString& schema, const QString& table)
{
    QStringList names;
    const auto rows = db.query(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, SqliteDatabase::quoted(table)));
    for (const auto& row : rows.value_or(SqliteDatabase::Rows()))
        if (row.size() > 1 && std::holds_alternative<QString>(row[1]))
            names << std::get<QString>(row[1]);
    return names;
}

// The floor of the copy: the older store's dictations inserted by SQLite alone, in one
// statement, into `emptyCopy` (an empty file of the synced store's schema, every index,
// trigger and trigram table included). Milliseconds; negative when a step failed.
double schemaInsertMs(const QString& emptyCopy, const QString& legacyFile)
{
    auto opened = SqliteDatabase::open(emptyCopy);
    if (!opened)
        return -1;
    SqliteDatabase& db = **opened;
    if (!db.execute(QStringLiteral("ATTACH DATABASE ? AS older"), {SqlValue(legacyFile)}))
        return -1;
    const QString table = Transcription::recordType().name();
    const QStringList olderColumns = columnNames(db, QStringLiteral("older"), table);
    const QSet<QString> older(olderColumns.begin(), olderColumns.end());
    QStringList shared;
    for (const QString& name : columnNames(db, QStringLiteral("main"), table))
        if (older.contains(name) && name != RecordType::primaryKeyColumn())
            shared << SqliteDatabase::quoted(name);
    const QString columns = shared.join(QStringLiteral(", "));
    QElapsedTimer clock;
    clock.start();
    const auto inserted = db.exec(
        QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM older.%1").arg(SqliteDatabase::quoted(table), columns));
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return inserted ? ms : -1;
}

} // namespace

TEST(MigrationBench, ChunkedCopyExtrasAndCheckOfAHundredThousandDictations)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    auto legacyContainer = bench::freshLegacyContainer();
    ASSERT_TRUE(legacyContainer);
    ModelContext& legacy = legacyContainer->mainContext();
    ASSERT_TRUE(bench::insertSampleDictations(legacy, migrationDictations - migrationWithAudio - migrationWaiting));
    addRecentDictations(legacy, Clock::now());
    auto cloudContainer = ModelStore::makeCloudContainer().value();
    ModelContext& cloud = cloudContainer->mainContext();
    // The synced store's file while still empty, for the floor.
    QTemporaryDir floorDir;
    const QString floorFile = floorDir.filePath(QStringLiteral("floor.store"));
    {
        auto synced = SqliteDatabase::open(cloudContainer->configuration(0).filePath);
        ASSERT_TRUE(synced);
        ASSERT_TRUE((*synced)->execute(QStringLiteral("VACUUM INTO ?"), {SqlValue(floorFile)}));
    }

    bench::EventLoopStallProbe probe;
    qint64 copied = -1;
    qint64 missing = -1;
    double copyMs = 0;
    double checkMs = 0;
    auto run = [](ModelContext& from, ModelContext& to, qint64& copiedOut, qint64& missingOut, double& copyOut,
                  double& checkOut) -> QCoro::Task<> {
        QElapsedTimer clock;
        clock.start();
        auto result = co_await CloudMigrator::copyStore(from, to);
        copyOut = double(clock.nsecsElapsed()) / 1e6;
        copiedOut = result ? *result : -1;
        clock.restart();
        missingOut = co_await CloudMigrator::verify(from, to);
        checkOut = double(clock.nsecsElapsed()) / 1e6;
    };
    probe.start();
    QCoro::waitFor(run(legacy, cloud, copied, missing, copyMs, checkMs));
    const double longestStall = probe.stop();
    const double floorMs = schemaInsertMs(floorFile, legacyContainer->configuration(0).filePath);

    bench::note(QStringLiteral("migration.copy.100000"), copyMs, QStringLiteral("ms"));
    bench::note(QStringLiteral("migration.verify.100000"), checkMs, QStringLiteral("ms"));
    bench::note(QStringLiteral("migration.schemaInsert.100000"), floorMs, QStringLiteral("ms"));
    bench::note(QStringLiteral("migration.copyOverSchemaInsert"), copyMs / floorMs, QStringLiteral("x"));
    bench::noteStall(QStringLiteral("migration.longestMainThreadStall"), longestStall);
    EXPECT_EQ(copied, migrationDictations - migrationWaiting);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(cloud.fetchCount<Transcription>().value(), migrationDictations);
    FetchDescriptor<Transcription> withAudio;
    withAudio.where = {ColumnMatch::isNotNull(QStringLiteral("audioData"))};
    // The 20 newest finished dictations, and the waiting ones that come whole.
    EXPECT_EQ(cloud.fetchCount(withAudio).value(), 20 + migrationWaiting);
    EXPECT_LT(copyMs + checkMs, 60000);
    ASSERT_GT(floorMs, 0);
    EXPECT_LT(copyMs, 2 * floorMs);
    EXPECT_LT(longestStall, 200);
}

} // namespace tirn

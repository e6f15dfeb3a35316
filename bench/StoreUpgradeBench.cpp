// A store written by an earlier version, 100,000 dictations without their search copies,
// trigram index or derived values: how long the store takes to open (the window waits for
// it), then, while the rows are brought in, the longest the main thread stands still as a
// dictation is saved every 100 ms and the history is searched.
#include "base/SqliteDatabase.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/RecordType.h"
#include "model/Transcription.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int dictationCount = 100000;

// Takes out of the file what an earlier version did not keep.
void unkeep(const QString& path)
{
    auto db = SqliteDatabase::open(path).value();
    const RecordType& type = Transcription::recordType();
    const QString folded = RecordType::foldedColumn(QStringLiteral("text"));
    const QString index = type.searchIndexTable(QStringLiteral("text"));
    QStringList damage = {
        QStringLiteral("DROP TRIGGER %1_insert; DROP TRIGGER %1_delete; DROP TRIGGER %1_update; DROP TABLE %1; "
                       "DROP INDEX %1_tail1; DROP INDEX %1_tail2; DROP INDEX Transcription_pk_text_missing; "
                       "ALTER TABLE Transcription DROP COLUMN %2")
            .arg(index, folded)};
    for (const auto& d : type.derivedColumns()) {
        const QString column = RecordType::derivedColumn(d);
        auto indexes =
            db->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND instr(sql, ?) > 0"),
                      {column})
                .value();
        for (const auto& row : indexes)
            damage << QStringLiteral("DROP INDEX IF EXISTS %1")
                          .arg(SqliteDatabase::quoted(std::get<QString>(row.front())));
        damage << QStringLiteral("ALTER TABLE Transcription DROP COLUMN %1").arg(SqliteDatabase::quoted(column));
    }
    for (const QString& sql : damage)
        ASSERT_TRUE(db->exec(sql).has_value()) << sql.toStdString();
    ASSERT_TRUE(db->setUserVersion(2).has_value());
    ASSERT_TRUE(db->exec(QStringLiteral("VACUUM")).has_value());
}

// Whether the container still brings rows in on a worker (never, where the open did it all).
template <typename Container>
bool stillUpgrading(Container& container)
{
    if constexpr (requires { container.upgrading(0); })
        return container.upgrading(0);
    else
        return false;
}

} // namespace

TEST(StoreUpgradeBench, AHundredThousandDictationsWithoutTheirSearchIndex)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    std::vector<StoreConfiguration> files;
    {
        auto container = ModelStore::makeCloudContainer().value();
        ASSERT_TRUE(bench::insertSampleDictations(container->mainContext(), dictationCount));
        files = container->configurations();
    }
    const int store = [&files] {
        for (size_t i = 0; i < files.size(); ++i)
            for (const RecordType* type : files[i].types)
                if (type == &Transcription::recordType())
                    return int(i);
        return 0;
    }();
    unkeep(files[size_t(store)].filePath);

    QElapsedTimer timer;
    timer.start();
    auto container = ModelStore::makeCloudContainer().value();
    const double opening = double(timer.elapsed());
    ModelContext& context = container->mainContext();

    // A dictation saved and the history searched every 100 ms while the rows come in.
    int saves = 0;
    qsizetype foundMeanwhile = -1;
    QTimer user;
    user.setInterval(100);
    QObject::connect(&user, &QTimer::timeout, [&] {
        context.insert(bench::sampleDictation(dictationCount + saves, QDateTime::currentDateTimeUtc()));
        (void)context.save();
        ++saves;
        FetchDescriptor<Transcription> search;
        search.where = {ColumnMatch::contains(QStringLiteral("text"), QStringLiteral("réunion"))};
        search.fetchLimit = 50;
        const auto rows = context.fetch(search);
        foundMeanwhile = rows ? qsizetype(rows->size()) : -1;
    });
    bench::EventLoopStallProbe probe;
    probe.start();
    user.start();
    const bool upgraded = test::spinUntil([&] { return !stillUpgrading(*container); }, std::chrono::minutes(5));
    user.stop();
    const double stall = probe.stop();
    const double upgrading = double(timer.elapsed()) - opening;

    FetchDescriptor<Transcription> search;
    search.where = {ColumnMatch::contains(QStringLiteral("text"), QStringLiteral("réunion"))};
    const qsizetype found = context.fetchCount(search).value_or(-1);
    container.reset();
    for (const auto& config : files) {
        for (const QString& file : ModelContainer::storeFiles(config.filePath))
            QFile::remove(file);
    }
    ASSERT_TRUE(upgraded);
    EXPECT_GT(found, 0);
    EXPECT_GT(foundMeanwhile, 0);
    bench::note(QStringLiteral("storeUpgrade.100000.open"), opening, QStringLiteral("ms"));
    bench::note(QStringLiteral("storeUpgrade.100000.afterOpen"), upgrading, QStringLiteral("ms"));
    bench::note(QStringLiteral("storeUpgrade.100000.savesMeanwhile"), saves, QStringLiteral("saves"));
    bench::noteStall(QStringLiteral("storeUpgrade.100000.longestStallAfterOpen"), stall);
    EXPECT_LT(opening, 2000.0);
}

} // namespace tirn

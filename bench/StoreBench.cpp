// The store as the history uses it, on real SQLite files in the run's temporary folders:
// one big save, fetching everything, the history's and the tray's fetches, a bulk delete.
#include "base/Clock.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/BenchStats.h"
#include "support/SampleDictations.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int dictationCount = 10000;
constexpr int deletedCount = 1000;

// The older store is the one a new installation runs on; the synced one also writes
// a change journal in each save.
enum class StoreKind { legacy, cloud };

std::string kindName(StoreKind kind)
{
    return kind == StoreKind::legacy ? "legacy" : "cloud";
}

// The history's list: live dictations, newest first, narrowed by the search field's text.
FetchDescriptor<Transcription> historySearch(const QString& needle)
{
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::isNull(QStringLiteral("purgedAt"))};
    d.predicate = [needle](const Transcription& t) { return t.text.contains(needle, Qt::CaseInsensitive); };
    d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
    return d;
}

FetchDescriptor<Transcription> newestFirst(std::optional<qsizetype> limit)
{
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::isNull(QStringLiteral("purgedAt"))};
    d.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
    d.fetchLimit = limit;
    return d;
}

} // namespace

class StoreBench : public ::testing::TestWithParam<StoreKind> {
protected:
    std::shared_ptr<ModelContainer> container;

    // A store with nothing in it, its earlier files removed.
    void freshStore()
    {
        container.reset();
        for (const QString& file : storeFiles())
            QFile::remove(file);
        auto opened =
            GetParam() == StoreKind::legacy ? ModelStore::makeLegacyContainer() : ModelStore::makeCloudContainer();
        ASSERT_TRUE(opened.has_value());
        container = *opened;
    }

    void filledStore()
    {
        freshStore();
        ASSERT_TRUE(bench::insertSampleDictations(container->mainContext(), dictationCount));
    }

    QStringList storeFiles() const
    {
        QStringList files = ModelContainer::storeFiles(ModelStore::legacyStorePath());
        if (auto dir = ModelStore::storeDirectory()) {
            files +=
                ModelContainer::storeFiles(*dir + QLatin1Char('/') + QLatin1String(ModelStore::cloudStoreFileName));
            files +=
                ModelContainer::storeFiles(*dir + QLatin1Char('/') + QLatin1String(ModelStore::localStoreFileName));
        }
        return files;
    }

    QString label(const char* what) const
    {
        return QStringLiteral("store.%1.%2").arg(QString::fromStdString(kindName(GetParam())), QLatin1String(what));
    }

    // Fetches with `descriptor` through a new context (nothing of the store in memory yet, as
    // after a launch) and through the same context again (the objects are already there).
    void fetchBoth(const char* what, const FetchDescriptor<Transcription>& descriptor, size_t expected)
    {
        std::unique_ptr<ModelContext> context;
        size_t found = 0;
        const int runs = bench::runCount(5);
        bench::report(label(what) + QStringLiteral(".cold"),
                      bench::measure(
                          runs, [&] { found = context->fetch(descriptor)->size(); },
                          [&] { context = container->makeContext(); }));
        EXPECT_EQ(found, expected);
        context = container->makeContext();
        bench::report(label(what) + QStringLiteral(".warm"),
                      bench::measure(runs, [&] { found = context->fetch(descriptor)->size(); }));
        EXPECT_EQ(found, expected);
    }
};

TEST_P(StoreBench, InsertTenThousandInOneSave)
{
    std::vector<std::shared_ptr<Transcription>> records;
    const auto prepare = [&] {
        freshStore();
        records.clear();
        const QDateTime now = Clock::now();
        for (int i = 0; i < dictationCount; ++i)
            records.push_back(bench::sampleDictation(i, now));
    };
    bool saved = false;
    bench::report(label("insert10000.save"),
                  bench::measure(
                      bench::runCount(3),
                      [&] {
                          for (const auto& r : records)
                              container->mainContext().insert(r);
                          saved = container->mainContext().save().has_value();
                      },
                      prepare));
    EXPECT_TRUE(saved);
    EXPECT_EQ(*container->makeContext()->fetchCount<Transcription>(), dictationCount);
}

TEST_P(StoreBench, FetchAll)
{
    filledStore();
    fetchBoth("fetchAll10000", {}, dictationCount);
}

TEST_P(StoreBench, FetchLikeTheHistoryAndTheTray)
{
    filledStore();
    // One dictation in eight holds the word, longer ones several times.
    const auto matching = container->makeContext()->fetchCount(historySearch(QStringLiteral("FOURNISSEUR")));
    ASSERT_TRUE(matching.has_value());
    const auto live = container->makeContext()->fetchCount(newestFirst(std::nullopt));
    ASSERT_TRUE(live.has_value());
    fetchBoth("historyAllNewestFirst", newestFirst(std::nullopt), size_t(*live));
    fetchBoth("historySearchNewestFirst", historySearch(QStringLiteral("FOURNISSEUR")), size_t(*matching));
    fetchBoth("trayRecentFive", newestFirst(5), 5);
}

TEST_P(StoreBench, DeleteOneThousandInOneSave)
{
    std::vector<std::shared_ptr<Transcription>> doomed;
    const auto prepare = [&] {
        filledStore();
        auto all = container->mainContext().fetch(newestFirst(deletedCount));
        ASSERT_TRUE(all.has_value());
        doomed = std::move(*all);
    };
    bool saved = false;
    bench::report(label("delete1000.save"),
                  bench::measure(
                      bench::runCount(3),
                      [&] {
                          for (const auto& t : doomed)
                              container->mainContext().remove(t);
                          saved = container->mainContext().save().has_value();
                      },
                      prepare));
    EXPECT_TRUE(saved);
    EXPECT_EQ(*container->makeContext()->fetchCount<Transcription>(), dictationCount - deletedCount);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreBench, ::testing::Values(StoreKind::legacy, StoreKind::cloud),
                         [](const auto& info) { return kindName(info.param); });

} // namespace tirn

// The store at the size of a long-used history (1,000, 10,000 and 100,000 dictations over
// three years, some purged), as the application asks it: the tray's five newest, a count,
// a search keystroke in the history, one dictation's save, the categorisation check and
// the all-time totals.
#include "base/Clock.h"
#include "core/BackupStats.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/BenchStats.h"
#include "support/SampleDictations.h"
#include "ui/tray/TrayMenuContent.h"

#include <gtest/gtest.h>

namespace tirn {

namespace {

using Sort = SortDescriptor<Transcription>;

// One keystroke in the history's search field: the first page of live matches, newest first.
FetchDescriptor<Transcription> searchPage(const QString& typed)
{
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::isNull(QStringLiteral("purgedAt")), ColumnMatch::contains(QStringLiteral("text"), typed)};
    d.sortBy = {Sort::by(&Transcription::createdAt, SortOrder::reverse)};
    d.fetchLimit = 50;
    return d;
}

FetchDescriptor<Transcription> live()
{
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::isNull(QStringLiteral("purgedAt"))};
    return d;
}

} // namespace

class HistoryScaleBench : public ::testing::TestWithParam<int> {
protected:
    std::shared_ptr<ModelContainer> container;

    void SetUp() override
    {
        container = bench::freshLegacyContainer();
        ASSERT_TRUE(container);
        ASSERT_TRUE(bench::insertSampleDictations(container->mainContext(), GetParam()));
    }

    QString label(const char* what) const
    {
        return QStringLiteral("history%1.%2").arg(GetParam()).arg(QLatin1String(what));
    }
};

TEST_P(HistoryScaleBench, PagesAndPasses)
{
    const int runs = bench::runCount(15);
    std::unique_ptr<ModelContext> context;
    auto freshContext = [&] { context = container->makeContext(); };

    size_t recent = 0;
    bench::report(label("trayFiveNewest"),
                  bench::measure(
                      runs, [&] { recent = TrayMenuContent::recentDictations(*context).size(); }, freshContext));
    EXPECT_EQ(recent, 5u);

    qsizetype count = 0;
    bench::report(label("countLive"),
                  bench::measure(
                      runs, [&] { count = context->fetchCount(live()).value_or(-1); }, freshContext));
    EXPECT_GT(count, 0);

    // Each keystroke of "fournisseur" narrows the search.
    const QString word = QStringLiteral("fournisseur");
    bench::Samples keystrokes;
    for (int r = 0; r < std::max(1, runs / 5); ++r) {
        freshContext();
        for (int typed = 1; typed <= word.size(); ++typed) {
            size_t found = 0;
            const auto one = bench::measure(
                1, [&] { found = context->fetch(searchPage(word.left(typed)))->size(); }, {}, 0);
            keystrokes.add(one.median());
            EXPECT_GT(found, 0u);
        }
    }
    bench::report(label("searchKeystroke"), keystrokes);

    FetchDescriptor<Transcription> unclassified;
    unclassified.where = {ColumnMatch::isNull(QStringLiteral("categoryRaw")),
                          ColumnMatch::notBlank(QStringLiteral("text"))};
    bench::report(label("categorisationCount"),
                  bench::measure(
                      runs, [&] { (void)context->fetchCount(unclassified); }, freshContext));

    // The dictation pipeline's save: one new record into the big store (a disk flush included:
    // the store commits with synchronous=FULL).
    const QDateTime now = Clock::now();
    int next = GetParam();
    bench::report(label("saveOneDictation"),
                  bench::measure(
                      runs,
                      [&] {
                          context->insert(bench::sampleDictation(next++, now));
                          EXPECT_TRUE(context->save().has_value());
                      },
                      freshContext));

    bench::report(label("allTimeTotals"),
                  bench::measure(
                      std::max(1, runs / 5), [&] { (void)BackupStats::compute(*context); }, freshContext));
    EXPECT_EQ(context->registeredCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Store, HistoryScaleBench, ::testing::Values(1000, 10000, 100000),
                         [](const auto& info) { return "history" + std::to_string(info.param); });

} // namespace tirn

// The history page over a long-used store (100,000 dictations over three years, classified,
// some purged), as the user meets it: the page opening, each keystroke of a search and each
// category chip, each timed on the main thread and until its rows show (they are read on a
// worker). The page must open in under a second and refilter in under 100 ms.
#include "base/Clock.h"
#include "model/Transcription.h"
#include "model/TranscriptionCategory.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/SampleDictations.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryView.h"
#include "ui/shell/AppEnvironment.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int dictationCount = 100000;

// The sample history, each dictation in one of the six categories or none.
bool insertClassifiedDictations(ModelContext& context, int count)
{
    const QDateTime now = Clock::now();
    const auto& categories = transcription_category::allCases();
    for (int i = 0; i < count; ++i) {
        auto t = bench::sampleDictation(i, now);
        if (i % 7 != 6)
            t->categoryRaw = transcription_category::rawValue(categories[size_t(i % 7)]);
        context.insert(t);
        if ((i + 1) % 5000 == 0 && !context.save())
            return false;
    }
    return context.save().has_value();
}

} // namespace

class HistoryPageBench : public ::testing::Test {
protected:
    std::shared_ptr<ModelContainer> container;

    void SetUp() override
    {
        container = bench::freshLegacyContainer();
        ASSERT_TRUE(container);
        ASSERT_TRUE(insertClassifiedDictations(container->mainContext(), dictationCount));
    }
};

TEST_F(HistoryPageBench, OpensAndRefiltersAtAHundredThousandDictations)
{
    const int runs = bench::runCount(10);
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<HistoryView> page;
    AppEnvironment environment;
    auto freshPage = [&] {
        page.reset();
        context = container->makeContext();
        environment.modelContext = context.get();
        page = std::make_unique<HistoryView>(environment);
    };

    // What the main thread spends on `change`, and how long until its rows show.
    auto timed = [&](const std::function<void()>& change, bench::Samples& onMainThread, bench::Samples& shown) {
        QElapsedTimer clock;
        clock.start();
        change();
        onMainThread.add(double(clock.nsecsElapsed()) / 1e6);
        ASSERT_TRUE(test::spinUntil([&] { return !page->model()->isLoading(); }, std::chrono::seconds(30)));
        shown.add(double(clock.nsecsElapsed()) / 1e6);
    };

    const bench::Samples opening = bench::measure(runs, freshPage, [&] { page.reset(); });
    bench::report(QStringLiteral("historyPage.open"), opening);
    EXPECT_LT(opening.max(), 1000.0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::spinUntil([&] { return !page->model()->isLoading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(page->model()->rowCount(), HistoryListModel::pageSize);
    EXPECT_EQ(page->availableCategories().size(), 6u);

    // Each keystroke of a common word, then of a word no dictation holds. From its third
    // character a needle is looked up in the trigram index; a needle of one or two characters
    // is looked for in the rows, newest first, until a page is found, so only a one- or
    // two-character sequence that hardly any dictation holds reads the whole history.
    bench::Samples keystrokes, keystrokesShown, shortRare, shortRareShown;
    for (const QString& word : {QStringLiteral("fournisseur"), QStringLiteral("zwxq")}) {
        for (int r = 0; r < std::max(1, runs / 5); ++r) {
            freshPage();
            ASSERT_TRUE(test::spinUntil([&] { return !page->model()->isLoading(); }, std::chrono::seconds(30)));
            for (int typed = 1; typed <= word.size(); ++typed) {
                const bool rare = typed < 3 && word.startsWith(QLatin1Char('z'));
                timed([&] { page->setSearchText(word.left(typed)); }, rare ? shortRare : keystrokes,
                      rare ? shortRareShown : keystrokesShown);
            }
        }
    }
    bench::report(QStringLiteral("historyPage.searchKeystroke.mainThread"), keystrokes);
    bench::report(QStringLiteral("historyPage.searchKeystroke.rowsShown"), keystrokesShown);
    bench::report(QStringLiteral("historyPage.searchShortRare.mainThread"), shortRare);
    bench::report(QStringLiteral("historyPage.searchShortRare.rowsShown"), shortRareShown);
    EXPECT_LT(keystrokes.max(), 100.0);

    bench::Samples chips, chipsShown;
    freshPage();
    for (int r = 0; r < runs; ++r) {
        for (const TranscriptionCategory category : transcription_category::allCases())
            timed([&] { page->setCategoryFilter(category); }, chips, chipsShown);
        timed([&] { page->setCategoryFilter(std::nullopt); }, chips, chipsShown);
    }
    bench::report(QStringLiteral("historyPage.chip.mainThread"), chips);
    bench::report(QStringLiteral("historyPage.chip.rowsShown"), chipsShown);
    EXPECT_LT(chips.max(), 100.0);

    // A chip while a search is typed.
    page->setSearchText(QStringLiteral("fournisseur"));
    bench::Samples narrowed, narrowedShown;
    for (int r = 0; r < runs; ++r) {
        timed([&] { page->setCategoryFilter(TranscriptionCategory::email); }, narrowed, narrowedShown);
        timed([&] { page->setCategoryFilter(std::nullopt); }, narrowed, narrowedShown);
    }
    bench::report(QStringLiteral("historyPage.chipWithSearch.mainThread"), narrowed);
    bench::report(QStringLiteral("historyPage.chipWithSearch.rowsShown"), narrowedShown);
    EXPECT_LT(narrowed.max(), 100.0);
    page.reset();
}

} // namespace tirn

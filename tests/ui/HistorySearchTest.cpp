// The history's search as typed, key by key, over a real store file: the list ends on the last
// key's rows whatever the order the reads end in, the window's own connection never runs a
// search, a store an earlier version wrote finds, while its rows are brought in, what it finds
// once they are, a search that reads for long shows what it found so far, in order, and a search
// comes to its answer while another writer's saves keep coming.
#include "base/SqliteDatabase.h"
#include "model/StoreFixtures.h"
#include "model/store/OffThreadFetch.h"
#include "model/store/StoreUpgrade.h"
#include "support/Await.h"
#include "support/EarlierVersionStore.h"
#include "support/HeldWorkers.h"
#include "support/StatementTrace.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryView.h"
#include "ui/shell/AppEnvironment.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QStringList searchedTexts = {
    QStringLiteral("Un Café noir, sans sucre"),
    QStringLiteral("Relancer le fournisseur de café"),
    QStringLiteral("Le Pétoncle géant de Gaspé"),
    QStringLiteral("CAFÉ-CROISSANT au comptoir"),
    QStringLiteral("Thé vert"),
};

class HistorySearchTest : public ::testing::Test {
protected:
    QString path;
    std::shared_ptr<ModelContainer> container;
    AppEnvironment environment;
    std::optional<test::HeldWorkers> held;

    void SetUp() override
    {
        path = test::storePath(QStringLiteral("history-search.store"));
        for (const QString& file : ModelContainer::storeFiles(path))
            QFile::remove(file);
    }

    // `filler` ordinary dictations, older than the searched ones, then those, newest last.
    void seed(int filler)
    {
        auto seeding = test::openStore(path);
        ASSERT_TRUE(seeding);
        ModelContext& context = seeding->mainContext();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < filler; ++i) {
            auto t = test::dictation(QStringLiteral("Dictée ordinaire numéro %1, rien de spécial").arg(i));
            t->createdAt = now.addSecs(-100000 + i);
            context.insert(t);
        }
        for (int i = 0; i < searchedTexts.size(); ++i) {
            auto t = test::dictation(searchedTexts[i]);
            t->createdAt = now.addSecs(-50 + i);
            context.insert(t);
        }
        ASSERT_TRUE(context.save().has_value());
    }

    void open()
    {
        container = test::openStore(path);
        ASSERT_TRUE(container);
        environment.modelContext = &container->mainContext();
    }

    // The store as an earlier version left it (no search copies nor index), opened with the
    // program's workers held, so that its upgrade is seen not begun.
    void openAsAnEarlierVersionLeftIt()
    {
        const auto removed = test::removeSearchIndex(path);
        ASSERT_TRUE(removed.has_value()) << removed.error().toStdString();
        held.emplace();
        ASSERT_NO_FATAL_FAILURE(open());
    }

    static void settle(const HistoryView& view)
    {
        ASSERT_TRUE(test::spinUntil([&] { return !view.model()->isLoading(); }, 10s));
    }

    static QStringList listed(const HistoryView& view)
    {
        QStringList texts;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            texts << view.model()->index(row).data(Qt::DisplayRole).toString();
        return texts;
    }

    // What each search lists, newest first: case and accents aside, only the final text.
    struct SearchCase {
        const char* typed;
        QStringList listed;
    };
    static std::vector<SearchCase> searchCases()
    {
        return {
            {"cafe", {"CAFÉ-CROISSANT au comptoir", "Relancer le fournisseur de café", "Un Café noir, sans sucre"}},
            {"CAFÉ NOIR", {"Un Café noir, sans sucre"}},
            {"petoncle GEANT", {"Le Pétoncle géant de Gaspé"}},
            {"  fournisseur ", {"Relancer le fournisseur de café"}},
            {"zq", {}},
        };
    }
    void expectEveryCase(HistoryView& view)
    {
        for (const SearchCase& c : searchCases()) {
            view.searchField()->setText(QString::fromUtf8(c.typed));
            settle(view);
            EXPECT_EQ(listed(view), c.listed) << c.typed;
        }
        view.searchField()->clear();
        settle(view);
    }
};

} // namespace

TEST_F(HistorySearchTest, ASearchTypedKeyByKeyEndsOnTheLastKeysRowsOnly)
{
    ASSERT_NO_FATAL_FAILURE(seed(3000));
    ASSERT_NO_FATAL_FAILURE(open());
    HistoryView view(environment);
    settle(view);
    ASSERT_EQ(view.model()->rowCount(), HistoryListModel::pageSize);

    // Each answer shown, with the search it was shown under; a read that takes long (a slow
    // build) may show the first part of its answer before the rest.
    struct Shown {
        QString search;
        QStringList rows;
        bool whole;
    };
    std::vector<Shown> shown;
    QObject::connect(view.model(), &HistoryListModel::loaded, &view, [&] {
        shown.push_back({view.searchField()->text(), listed(view), !view.model()->isLoading()});
    });
    const QString word = QStringLiteral("fournisseur");
    // Typed ahead of the answers: no key's rows may show once a later key is in.
    for (int typed = 1; typed <= word.size(); ++typed)
        view.searchField()->setText(word.left(typed));
    settle(view);
    test::spinFor(200ms);
    ASSERT_FALSE(shown.empty());
    const QStringList answer{"Relancer le fournisseur de café"};
    EXPECT_TRUE(shown.back().whole);
    for (const Shown& one : shown) {
        EXPECT_EQ(one.search, word);
        EXPECT_EQ(one.rows, one.whole ? answer : answer.mid(0, one.rows.size()));
    }

    // Typed with the answers coming in between: whatever showed meanwhile, the last key's rows
    // are the ones left.
    shown.clear();
    const QString other = QStringLiteral("cafe");
    for (int typed = 1; typed <= other.size(); ++typed) {
        view.searchField()->setText(other.left(typed));
        test::spinFor(1ms);
    }
    settle(view);
    test::spinFor(200ms);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().search, other);
    EXPECT_EQ(
        listed(view),
        (QStringList{"CAFÉ-CROISSANT au comptoir", "Relancer le fournisseur de café", "Un Café noir, sans sucre"}));
}

TEST_F(HistorySearchTest, TheWindowsOwnConnectionRunsNoSearch)
{
    ASSERT_NO_FATAL_FAILURE(seed(200));
    ASSERT_NO_FATAL_FAILURE(open());
    HistoryView view(environment);
    settle(view);
    // Selected: whether it stays shown under each search is asked too.
    view.select(container->mainContext().fetch<Transcription>()->front()->id);
    test::StatementTrace trace(container->database(0).handle());
    expectEveryCase(view);
    trace.stop();
    for (const QString& statement : trace.statements) {
        EXPECT_FALSE(statement.contains(QStringLiteral(" MATCH ")) || statement.contains(QStringLiteral("instr(")))
            << statement.toStdString();
    }
}

TEST_F(HistorySearchTest, WhileAnEarlierVersionsRowsAreBroughtInTheSearchFindsWhatItFindsAfter)
{
    ASSERT_NO_FATAL_FAILURE(seed(3 * StoreUpgrade::pageSize));
    ASSERT_NO_FATAL_FAILURE(openAsAnEarlierVersionLeftIt());
    ASSERT_TRUE(container->upgrading(0));
    {
        HistoryView view(environment);
        settle(view);
        SCOPED_TRACE("during the upgrade");
        expectEveryCase(view);
        EXPECT_TRUE(container->upgrading(0)) << "the rows were still to be brought in throughout";
    }
    bool upgraded = false;
    QObject::connect(container.get(), &ModelContainer::upgraded, [&upgraded] { upgraded = true; });
    held->release();
    ASSERT_TRUE(test::spinUntil([&] { return upgraded; }, 60s));
    HistoryView view(environment);
    settle(view);
    SCOPED_TRACE("after the upgrade");
    expectEveryCase(view);
}

// A search that reads for long (every row through its text, the upgrade not begun) shows the
// first rows of its answer as it finds them, says meanwhile that it still searches, and only
// adds rows below those shown until its answer is whole.
TEST_F(HistorySearchTest, ALongSearchShowsWhatItFoundSoFarInOrderAndAddsTheRestBelow)
{
    ASSERT_NO_FATAL_FAILURE(seed(3 * StoreUpgrade::pageSize));
    QStringList older;
    {
        // Older dictations that hold the needle, among the ordinary ones.
        auto seeding = test::openStore(path);
        ASSERT_TRUE(seeding);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 5; ++i) {
            older << QStringLiteral("Café de la réunion %1").arg(i);
            auto t = test::dictation(older.back());
            t->createdAt = now.addSecs(-1000 - 20000 * i);
            seeding->mainContext().insert(t);
        }
        ASSERT_TRUE(seeding->mainContext().save().has_value());
    }
    ASSERT_NO_FATAL_FAILURE(openAsAnEarlierVersionLeftIt());
    HistoryView view(environment);
    settle(view);

    struct Shown {
        QStringList rows;
        bool loading;
        bool saysSearching;
    };
    std::vector<Shown> shown;
    int resets = 0;
    QObject::connect(view.model(), &QAbstractItemModel::modelReset, &view, [&] { ++resets; });
    QObject::connect(view.model(), &HistoryListModel::loaded, &view, [&] {
        shown.push_back({listed(view), view.model()->isLoading(),
                         !view.searchingLine()->isHidden() || view.emptyStateText() == HistoryView::searchingText()});
    });
    // What the read found is handed over at every look it takes between steps of SQLite.
    OffThreadFetch::setPartAnswerTimesForTesting(OffThreadFetch::PartAnswerTimes{0ms, 0ms});
    view.searchField()->setText(QStringLiteral("cafe"));
    const bool settled = test::spinUntil([&] { return !view.model()->isLoading(); }, 10s);
    OffThreadFetch::setPartAnswerTimesForTesting(std::nullopt);
    ASSERT_TRUE(settled);

    const QStringList whole =
        QStringList{"CAFÉ-CROISSANT au comptoir", "Relancer le fournisseur de café", "Un Café noir, sans sucre"}
        + older;
    ASSERT_GE(shown.size(), 2u) << "the answer came in parts";
    EXPECT_EQ(shown.back().rows, whole);
    EXPECT_FALSE(shown.back().loading);
    EXPECT_FALSE(shown.back().saysSearching);
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown[i].loading);
        EXPECT_TRUE(shown[i].saysSearching);
        EXPECT_EQ(shown[i].rows, whole.mid(0, shown[i].rows.size())) << "the answer's first rows, in its order";
    }
    EXPECT_EQ(resets, 1) << "once its first part shows, rows are only added below";
}

} // namespace tirn

namespace tirn {

// While another writer saves page after page (a pass at launch), each save announced, a search
// typed meanwhile still comes to its answer, and what those saves wrote shows once read again.
TEST_F(HistorySearchTest, ASearchComesToItsAnswerWhileTheStoreKeepsChanging)
{
    ASSERT_NO_FATAL_FAILURE(seed(3000));
    // Rows an earlier version wrote: the search reads every row's text, long enough for many
    // saves to come meanwhile.
    ASSERT_NO_FATAL_FAILURE(openAsAnEarlierVersionLeftIt());
    HistoryView view(environment);
    settle(view);

    QTimer pages;
    pages.setInterval(1ms);
    QObject::connect(&pages, &QTimer::timeout, container.get(),
                     [this] { container->announceSave({Transcription::recordType().name()}); });
    pages.start();
    view.searchField()->setText(QStringLiteral("zwxq"));
    const bool answered = test::spinUntil([&] { return view.model()->hasFilterAnswer(); }, 10s);
    EXPECT_TRUE(answered) << "the saves announced kept the search from its answer";
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("Aucun résultat"));
    EXPECT_TRUE(view.searchingLine()->isHidden());

    // Another connection writes a dictation the search finds, among the saves announced.
    {
        auto writer = ModelContainer::openWriter(container->configurations());
        ASSERT_TRUE(writer);
        (*writer)->mainContext().insert(test::dictation(QStringLiteral("Le mot zwxq enfin")));
        ASSERT_TRUE((*writer)->mainContext().save().has_value());
    }
    test::spinFor(100ms);
    pages.stop();
    EXPECT_TRUE(test::spinUntil(
        [&] { return !view.model()->isLoading() && listed(view) == QStringList{QStringLiteral("Le mot zwxq enfin")}; },
        10s))
        << listed(view).join(QLatin1Char('|')).toStdString();
}

} // namespace tirn

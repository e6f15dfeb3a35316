/*
 * Runs the statistics page over a legacy store container and reads back what its widgets show,
 * first with no record at all, then with three dictations and a fourth saved while the page is
 * open. The fixture fixes the language and the clock and opens the container. A test saves its
 * records before showAndWait builds the view, then finds widgets by object name and compares their
 * text or dynamic properties with the French wording. The last test needs no store: it calls the
 * static text and size helpers directly with values at their limits.
 */
#include "ui/stats/StatsView.h"

#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "stats/StatsPageLoader.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "ui/stats/StatsCostCarbonSections.h"
#include "ui/stats/StatsHabitsSections.h"
#include "ui/stats/StatsMonthlyChart.h"
#include "ui/stats/StatsSummaryCards.h"

#include <QDir>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// Both the language choice and the clock override are shared by the whole process, so SetUp
// installs them before each test and TearDown takes them away again.
class StatsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("fr-CA"));
        // Noon on 15 March 2025 makes March the current month and February the one it is compared
        // with. The seeded dates and the month labels expected below depend on it.
        Clock::setOverride([] { return QDateTime(QDate(2025, 3, 15), QTime(12, 0)); });
        auto opened = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(opened.has_value());
        container = *opened;
    }
    void TearDown() override
    {
        // The view goes first because it was built on a pointer to the container's main context.
        // Both resets also hold when SetUp stopped early and left the pointers null.
        view.reset();
        container.reset();
        Clock::clearOverride();
        SettingsSuite::standard().remove(QStringLiteral("murmelbrook.appLanguageChoice"));
    }

    // Call this after the records wanted at the start have been saved. GoogleTest's ASSERT macros
    // return from the function they stand in, so the helper has to return void.
    void showAndWait()
    {
        view = std::make_unique<StatsView>(&container->mainContext(), nullptr);
        view->resize(820, 1400);
        view->show();
        // The figures arrive while events are processed, so waiting for them alone is not enough:
        // the loader must be idle too before a test reads the widgets.
        ASSERT_TRUE(test::spinUntil([this] { return view->figures().has_value() && view->loader().isIdle(); }));
    }

    // The values come in the order in which the cards are found among the view's children. The
    // tests compare them by position, so moving a card changes what they expect.
    QStringList cardValues() const
    {
        QStringList values;
        for (QWidget* card : view->findChildren<QWidget*>(QStringLiteral("statCard")))
            values << card->property("cardValue").toString();
        return values;
    }

    QString labelText(const QString& name) const
    {
        auto* label = view->findChild<QLabel*>(name);
        // A missing label gives a readable mismatch in the test's output instead of a null
        // dereference.
        return label ? label->text() : QStringLiteral("<absent>");
    }

    void screenshot(const QString& name) const
    {
        const QImage image = view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QDir(test::TestEnvironment::screenshotDir()).filePath(name)));
    }

    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<StatsView> view;
};

} // namespace

TEST_F(StatsViewTest, AnEmptyStoreShowsTenCardsAndTheEmptyForms)
{
    showAndWait();
    // Sums and counts with nothing behind them read as zero, while four of the ten cards show a
    // dash instead of a number.
    EXPECT_EQ(cardValues(),
              (QStringList{QStringLiteral("0 s"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("—"),
                           QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("—"),
                           QStringLiteral("—"), QStringLiteral("—")}));
    // With no data the records and categories sections are not built at all, whereas the month
    // change label exists and is only hidden. That is why one is looked up as null and the other
    // tested for visibility.
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("statsRecords")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("statsCategories")), nullptr);
    ASSERT_NE(view->findChild<QWidget*>(QStringLiteral("monthChange")), nullptr);
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("monthChange"))->isVisibleTo(view.get())) << "no change row";
    EXPECT_EQ(labelText(QStringLiteral("noUsage")),
              QStringLiteral("Aucun appel API enregistré — la transcription locale est gratuite."));
    EXPECT_EQ(labelText(QStringLiteral("carbonAvoided")), QStringLiteral("—"));
    EXPECT_EQ(labelText(QStringLiteral("carbonEmitted")), QStringLiteral("—"));
    // The transformations are its subject.
    EXPECT_TRUE(labelText(QStringLiteral("carbonNote"))
                    .endsWith(QStringLiteral("ne sont enregistrées nulle part : elles manquent au total.")))
        << qPrintable(labelText(QStringLiteral("carbonNote")));
    for (qint64 words : view->figures()->monthWords)
        EXPECT_EQ(words, 0);
    screenshot(QStringLiteral("stats-empty.png"));
}

TEST_F(StatsViewTest, ASeededStoreShowsItsFiguresAndFollowsSaves)
{
    ModelContext& context = container->mainContext();
    // Record i has words[i] words. The first is dated 3 February and the others 4 and 5 March, so
    // February holds 10 words and March 11 + 12 = 23.
    const int words[] = {10, 11, 12};
    const double seconds[] = {20, 30, 40};
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_shared<Transcription>();
        // Each repeat ends in a space, and trimmed() removes the last one, leaving exactly
        // words[i] words.
        t->text = QStringLiteral("mot ").repeated(words[i]).trimmed();
        t->duration = seconds[i];
        t->createdAt = QDateTime(QDate(2025, i == 0 ? 2 : 3, 3 + i), QTime(10, 0));
        t->categoryRaw = i < 2 ? QStringLiteral("email") : QStringLiteral("document");
        t->modeName = QStringLiteral("Courriel");
        context.insert(t);
    }
    ASSERT_TRUE(context.save().has_value());
    showAndWait();
    QStringList records;
    for (auto* label : view->findChildren<QLabel*>(QStringLiteral("recordValue")))
        records << label->property("recordTitle").toString() + QStringLiteral(": ") + label->text();
    // 10 + 11 + 12 = 33 words over 3 dictations gives 11.
    EXPECT_TRUE(records.contains(QStringLiteral("Session moyenne: 11 mots"))) << records.join(" | ").toStdString();
    EXPECT_TRUE(records.contains(QStringLiteral("Mode favori: Courriel")));
    QStringList percents;
    for (auto* label : view->findChildren<QLabel*>(QStringLiteral("categoryPercent")))
        percents << label->text();
    // Two of the three records are email and one is document: 2/3 rounds to 67 and 1/3 to 33.
    EXPECT_EQ(percents, (QStringList{QStringLiteral("67 %"), QStringLiteral("33 %")}));
    QList<int> bars;
    for (auto* bar : view->findChildren<QWidget*>(QStringLiteral("categoryBar")))
        bars << bar->property("filledWidth").toInt();
    // The same shares of a 120 wide bar: 120 × 2/3 = 80 and 120 / 3 = 40.
    EXPECT_EQ(bars, (QList<int>{80, 40}));
    // From 10 words to 23 is a rise of 13, which is 130 % of February's 10.
    EXPECT_EQ(labelText(QStringLiteral("monthChange")), QStringLiteral("130 % de plus que le mois dernier"));
    EXPECT_EQ(labelText(QStringLiteral("monthChangeCaption")), QStringLiteral("(10 mots en Février)"));
    screenshot(QStringLiteral("stats-seeded.png"));

    // A dictation saved while the page is shown reaches it without the page asking the store
    // itself, and the widgets shown take the new figures in place: none is built again under
    // the pointer.
    const QPointer<QWidget> cards = view->findChild<QWidget*>(QStringLiteral("statsSummaryCards"));
    // A QPointer turns null when its widget is destroyed, so these show later whether the section
    // survived the update.
    const QPointer<QWidget> recordsCard = view->findChild<QWidget*>(QStringLiteral("statsRecords"));
    const QPointer<QWidget> categoriesCard = view->findChild<QWidget*>(QStringLiteral("statsCategories"));
    ASSERT_TRUE(cards && recordsCard && categoriesCard);
    auto more = std::make_shared<Transcription>();
    more->text = QStringLiteral("encore");
    more->createdAt = QDateTime(QDate(2025, 3, 14), QTime(9, 0));
    more->categoryRaw = QStringLiteral("document");
    context.insert(more);
    ASSERT_TRUE(context.save().has_value());
    // Only the event loop is run here; nothing calls the view. The total reaching 4 shows that the
    // save itself set off the reload.
    ASSERT_TRUE(test::spinUntil([this] { return view->figures() && view->figures()->records.totalCount == 4; }));
    EXPECT_EQ(view->totals()->totalCount, 4);
    EXPECT_TRUE(cards && recordsCard && categoriesCard) << "a section was built again";
    // A live pointer alone would not rule out a second section beside the old one, so the lookup
    // must return the same widget and find exactly one.
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("statsRecords")), recordsCard.data());
    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("statsRecords")).size(), 1);
    EXPECT_EQ(cardValues().at(2), QStringLiteral("4"));
    records.clear();
    for (auto* label : view->findChildren<QLabel*>(QStringLiteral("recordValue")))
        records << label->property("recordTitle").toString() + QStringLiteral(": ") + label->text();
    // 33 + 1 = 34 words over 4 dictations is 8.5, and the average is cut down to 8, not rounded.
    EXPECT_TRUE(records.contains(QStringLiteral("Session moyenne: 8 mots"))) << records.join(" | ").toStdString();
    percents.clear();
    for (auto* label : view->findChildren<QLabel*>(QStringLiteral("categoryPercent")))
        percents << label->text();
    // The new record makes it two against two, so both shares are 50 % and both bars 60 of 120.
    EXPECT_EQ(percents, (QStringList{QStringLiteral("50 %"), QStringLiteral("50 %")}));
    bars.clear();
    for (auto* bar : view->findChildren<QWidget*>(QStringLiteral("categoryBar")))
        bars << bar->property("filledWidth").toInt();
    EXPECT_EQ(bars, (QList<int>{60, 60}));
}

TEST(StatsSectionsText, FiguresAreWrittenAsThePageSaysInFrench)
{
    // This test has no fixture, so it sets the language itself and must remove it at the end.
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("fr-CA"));
    EXPECT_EQ(StatsHabitsSections::averageDetail(30), QStringLiteral("≈ 30 s de parole par dictée"));
    // Part seconds are dropped: 59.9 reads as 59, never as 60.
    EXPECT_EQ(StatsHabitsSections::averageDetail(59.9), QStringLiteral("≈ 59 s de parole par dictée"));
    EXPECT_EQ(StatsSummaryCards::timeSavedText(3900), QStringLiteral("1 h 5 min"));
    // Whole minutes only: 3599 s is 59 min 59 s. The minutes are left out when they are zero, as
    // in the 50 h case below.
    EXPECT_EQ(StatsSummaryCards::timeSavedText(3599), QStringLiteral("59 min"));
    EXPECT_EQ(StatsSummaryCards::timeSavedText(50 * 3600), QStringLiteral("50 h"));
    // A speed below 1 is cut to 0, while a speed of exactly 0 means there is none and gives the
    // dash.
    EXPECT_EQ(StatsSummaryCards::speedText(0.9), QStringLiteral("0"));
    EXPECT_EQ(StatsSummaryCards::speedText(0), QStringLiteral("—"));
    // 1/8 is 12.5 %, rounded up to 13. A negative count is held at 0.
    EXPECT_EQ(StatsHabitsSections::percent(1, 8), 13);
    EXPECT_EQ(StatsHabitsSections::percent(-4, 8), 0);
    EXPECT_EQ(StatsHabitsSections::barWidth(50, 8, 120), 120) << "a damaged count never draws past the frame";
    EXPECT_EQ(StatsMonthlyChart::changeText(-13), QStringLiteral("13 % de moins que le mois dernier"));

    CarbonEstimate::Summary s;
    s.localEnergyWh = 1;
    s.localReferenceCloudEnergyWh = 1.49;
    // The factor is given from 1.5 upwards: 1.49 / 1 yields none, 1.5 / 1 does. The ratio keeps a
    // decimal at 1,5 but is written whole at 12.4.
    EXPECT_FALSE(StatsCostCarbonSections::energyFactor(s).has_value());
    s.localReferenceCloudEnergyWh = 1.5;
    EXPECT_EQ(CarbonEstimate::formatRatio(QLocale(QLocale::French, QLocale::Canada),
                                          *StatsCostCarbonSections::energyFactor(s)),
              QStringLiteral("1,5"));
    s.localReferenceCloudEnergyWh = 12.4;
    EXPECT_EQ(CarbonEstimate::formatRatio(QLocale(QLocale::French, QLocale::Canada),
                                          *StatsCostCarbonSections::energyFactor(s)),
              QStringLiteral("12"));
    SettingsSuite::standard().remove(QStringLiteral("murmelbrook.appLanguageChoice"));
}

} // namespace tirn

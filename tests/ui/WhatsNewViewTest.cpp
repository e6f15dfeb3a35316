/*
 * Checks the release notes shown to the user: the table behind them, the view that lists them in
 * French or English, the rows of category chips and the sheet that holds it all. Expected texts
 * and counts are written out here and compared with the table or with the texts gathered from the
 * widgets of a built view. The language comes from a stored setting that outlives each test, so a
 * test that depends on it stores its choice before it builds a widget.
 */
#include "ui/releasenotes/WhatsNewView.h"

#include "base/PrefersFrench.h"
#include "base/SettingsSuite.h"
#include "support/Await.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tirn {

namespace {

void chooseLanguage(const char* choice)
{
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QString::fromUtf8(choice));
}

// Label texts come first and capsule texts after them, whatever their place on screen, so callers
// may ask whether a text is present but not where it stands.
QStringList texts(const QWidget& root)
{
    QStringList out;
    for (const QLabel* l : root.findChildren<QLabel*>())
        out << l->text();
    for (const WhatsNewCapsule* c : root.findChildren<WhatsNewCapsule*>())
        out << c->text();
    return out;
}

// An unknown version records a failure without stopping the test, then falls back on the first
// release so that the caller still has something to read. The table must therefore not be empty.
const WhatsNewRelease& releaseNamed(const QString& version)
{
    for (const auto& r : WhatsNewRelease::releases())
        if (r.version == version)
            return r;
    ADD_FAILURE() << version.toStdString();
    return WhatsNewRelease::releases().first();
}

} // namespace

TEST(PrefersFrench, FirstPreferredLocalizationDecides)
{
    EXPECT_TRUE(prefersFrench(QStringList{QStringLiteral("fr-CA"), QStringLiteral("en")}));
    EXPECT_TRUE(prefersFrench(QStringList{QStringLiteral("fr")}));
    // French further down the list does not count: only the first entry is looked at.
    EXPECT_FALSE(prefersFrench(QStringList{QStringLiteral("en"), QStringLiteral("fr")}));
    EXPECT_FALSE(prefersFrench(QStringList{QStringLiteral("de")}));
    EXPECT_FALSE(prefersFrench(QStringList{}));
    EXPECT_FALSE(prefersFrench(QStringList{QStringLiteral("FR-ca")})); // the prefix test keeps case

    // Without an argument the answer follows the stored choice rather than a list passed in.
    chooseLanguage("fr-CA");
    EXPECT_TRUE(prefersFrench());
    chooseLanguage("en");
    EXPECT_FALSE(prefersFrench());
}

TEST(WhatsNew, TableHoldsTenReleasesNewestFirst)
{
    const auto& releases = WhatsNewRelease::releases();
    QStringList versions;
    qsizetype notes = 0;
    for (const auto& r : releases) {
        versions << r.version;
        notes += r.items.size();
        // Both subtitles must be set; their wording is not compared here.
        EXPECT_TRUE(r.subtitleFR && r.subtitleEN) << r.version.toStdString();
        for (const auto& item : r.items)
            EXPECT_TRUE(!item.fr.isEmpty() && !item.en.isEmpty() && !item.experimental && !item.icon.isEmpty());
    }
    EXPECT_EQ(versions, (QStringList{"4.2", "4.1", "4.0", "3.0", "2.0", "1.2.2", "1.2.1", "1.2", "1.1", "1.0"}));
    // The sum of the per-release counts below, 26 + 9 + 32 + 20 + 13 + 1 + 4 + 5 + 5 + 5. A note
    // added to a release changes this total and that release's row.
    EXPECT_EQ(notes, 120);

    struct Count {
        const char* version;
        int feature, improvement, fix, stability;
    };
    for (const Count& c :
         {Count{"4.2", 10, 8, 6, 2}, Count{"4.1", 2, 2, 5, 0}, Count{"4.0", 12, 11, 9, 0}, Count{"3.0", 4, 9, 7, 0},
          Count{"2.0", 8, 4, 1, 0}, Count{"1.2.2", 0, 0, 1, 0}, Count{"1.2.1", 2, 1, 1, 0}, Count{"1.2", 3, 1, 1, 0},
          Count{"1.1", 3, 1, 1, 0}, Count{"1.0", 5, 0, 0, 0}}) {
        // A fresh map for each release. A category without notes has no key, and value() then
        // gives 0, which is what the zeros in the rows expect.
        QMap<WhatsNewCategory, int> counts;
        for (const auto& item : releaseNamed(QString::fromUtf8(c.version)).items)
            ++counts[item.category];
        EXPECT_EQ(counts.value(WhatsNewCategory::feature), c.feature) << c.version;
        EXPECT_EQ(counts.value(WhatsNewCategory::improvement), c.improvement) << c.version;
        EXPECT_EQ(counts.value(WhatsNewCategory::fix), c.fix) << c.version;
        EXPECT_EQ(counts.value(WhatsNewCategory::stability), c.stability) << c.version;
    }
    // Chips follow the case order, not the order of the notes.
    EXPECT_EQ(releaseNamed("4.1").items.first().category, WhatsNewCategory::improvement);
    // Stability has no note in 4.1, so it gets no chip.
    EXPECT_EQ(
        releaseNamed("4.1").presentCategories(),
        (QList<WhatsNewCategory>{WhatsNewCategory::feature, WhatsNewCategory::improvement, WhatsNewCategory::fix}));
    EXPECT_EQ(releaseNamed("1.2.2").presentCategories(), QList<WhatsNewCategory>{WhatsNewCategory::fix});
    EXPECT_TRUE(WhatsNewRelease{}.presentCategories().isEmpty());
}

TEST(WhatsNewView, SpeaksTheInterfaceLanguage)
{
    struct Case {
        const char* choice;
        bool french;
        QString title;
        QStringList shown;
        QStringList absent;
    };
    // Texts are matched whole, not as fragments: "New" is absent as long as no label or capsule
    // reads exactly that, even if a note contains the word.
    const QList<Case> cases{
        {"fr-CA",
         true,
         QStringLiteral("Nouveautés"),
         {QStringLiteral("Version 4.2"), QStringLiteral("Septembre 2026"),
          QStringLiteral("Moins de pannes silencieuses, et une app qui réagit quand tu progresses."),
          QStringLiteral("Les transformations 🪄 du clavier comptent dans tes statistiques."),
          QStringLiteral("Nouveauté"), QStringLiteral("Stabilité")},
         {QStringLiteral("September 2026"), QStringLiteral("New")}},
        {"en",
         false,
         QStringLiteral("What's New"),
         {QStringLiteral("June 2026"), QStringLiteral("Cloud dictation (with your key) or fully on-device."),
          QStringLiteral("Improved")},
         {QStringLiteral("Juin 2026"), QStringLiteral("Amélioration")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        chooseLanguage(c.choice);
        // Built anew in each round, after the choice is stored, so that no text from the previous
        // language remains.
        WhatsNewView view;
        const QStringList shown = texts(view);
        EXPECT_EQ(view.windowTitle(), c.title);
        for (const QString& text : c.shown)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(shown.contains(text)) << text.toStdString();
        // One label per note, in the interface's language.
        qsizetype notes = 0;
        qsizetype noteLabels = 0;
        for (const auto& r : WhatsNewRelease::releases()) {
            notes += r.items.size();
            for (const auto& item : r.items)
                noteLabels += shown.contains(c.french ? item.fr : item.en) ? 1 : 0;
        }
        EXPECT_EQ(noteLabels, notes);
    }
}

TEST(WhatsNewView, ChipsTakeTwoRowsWhenOneDoesNotFit)
{
    chooseLanguage("fr-CA");
    QList<WhatsNewCapsule*> chips;
    // Release 4.2 has notes in all four categories, which is why chips 0 to 3 can be indexed
    // below.
    for (WhatsNewCategory category : releaseNamed("4.2").presentCategories())
        chips << WhatsNewCapsule::chip(category, true);
    WhatsNewChipRows rows(chips);
    rows.show();
    const int oneRow = rows.sizeHint().width();

    rows.resize(oneRow + 40, rows.heightForWidth(oneRow + 40));
    for (auto* chip : chips)
        EXPECT_EQ(chip->y(), 0);

    // Ten pixels short, the row splits two and two: the third chip goes down with the fourth
    // instead of filling the first row.
    rows.resize(oneRow - 10, rows.heightForWidth(oneRow - 10));
    EXPECT_EQ(chips[0]->text(), QStringLiteral("Nouveauté"));
    EXPECT_EQ(chips[1]->text(), QStringLiteral("Amélioration"));
    EXPECT_EQ(chips[0]->y(), 0);
    EXPECT_EQ(chips[1]->y(), 0);
    EXPECT_GT(chips[2]->y(), 0);
    EXPECT_EQ(chips[3]->y(), chips[2]->y());
    EXPECT_EQ(chips[2]->x(), 0);
    // The hinted width itself still holds a single row; the extra height comes only below it.
    EXPECT_GT(rows.heightForWidth(oneRow - 10), rows.heightForWidth(oneRow));
    // A chip never shrinks below its text.
    EXPECT_EQ(chips[1]->minimumSizeHint(), chips[1]->sizeHint());
}

TEST(WhatsNewView, SheetClosesWithFermer)
{
    chooseLanguage("fr-CA");
    // On the heap, because closing the sheet destroys it; the guard turns null when that happens.
    auto* sheet = new WhatsNewSheet;
    QPointer<WhatsNewSheet> guard(sheet);
    EXPECT_GE(sheet->minimumWidth(), 480);
    EXPECT_GE(sheet->minimumHeight(), 520);
    sheet->resize(520, 640);
    sheet->show();
    test::spinFor(std::chrono::milliseconds(50));
    const QString dir = qEnvironmentVariable("TIRN_SCREENSHOT_DIR");
    // The picture is saved only when the variable names a folder; otherwise this step is skipped.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(sheet->grab().save(QDir(dir).filePath(QStringLiteral("releasenotes.png"))));
    }
    QPushButton* close = nullptr;
    for (auto* b : sheet->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Fermer"))
            close = b;
    ASSERT_NE(close, nullptr);
    close->click();
    // The deletion need not be done when click() returns, hence the wait.
    EXPECT_TRUE(test::spinUntil([&] { return guard.isNull(); }));
}

TEST(WhatsNewView, NotesScrollByKeyboardFromFermer)
{
    chooseLanguage("fr-CA");
    WhatsNewSheet sheet;
    sheet.resize(480, 520);
    sheet.show();
    test::spinFor(std::chrono::milliseconds(50));
    QPushButton* close = nullptr;
    for (auto* b : sheet.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Fermer"))
            close = b;
    ASSERT_NE(close, nullptr);
    const QScrollBar* bar = sheet.findChild<WhatsNewView*>()->verticalScrollBar();
    // With a maximum of 0 each expected position below would be 0, and the keys would pass without
    // moving anything.
    ASSERT_GT(bar->maximum(), 0) << "the notes fit the sheet: nothing to scroll";
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // The key goes straight to the button, not to the notes, so the bar moves only if the
        // press is carried over to them. sendEvent returns once the event is handled, and the
        // position is read at once.
        QCoreApplication::sendEvent(close, &event);
        return bar->value();
    };
    // Each key in turn from the top, and where it leaves the notes.
    const struct {
        // The order matters: Page Up has to undo the Page Down before it, and Home the jump to the
        // end.
        Qt::Key key;
        int at;
    } cases[] = {
        {Qt::Key_PageDown, bar->pageStep()},
        {Qt::Key_PageUp, 0},
        {Qt::Key_End, bar->maximum()},
        {Qt::Key_Home, 0},
    };
    // Page Down stops at the end when less than a page is left: with a page step of 400 and a
    // maximum of 300, 300 is expected.
    for (const auto& c : cases)
        EXPECT_EQ(press(c.key), std::min(c.at, bar->maximum())) << "key " << c.key;
}

} // namespace tirn

/*
 * Pins down the sidebar's sections, with their order, stored names, titles and symbols, and the
 * change signals of the navigation object. The navigation tests share one object for the whole
 * process: the first expects it untouched, and the second leaves it on the history page. In a
 * single process they therefore have to run in the order written.
 */
#include "ui/shell/MainNavigation.h"
#include "ui/shell/SidebarSection.h"

#include <gtest/gtest.h>

using namespace tirn;

TEST(SidebarSection, RawValuesTitlesAndSymbolsInSidebarOrder)
{
    // The three lists run in parallel: index 4 is "powerMode", "Power Mode" and "bolt.fill". A new
    // section needs an entry in each, at its place in the sidebar.
    const QStringList raws = {"dictation",  "history", "notes",    "modes", "powerMode", "tirnHelper",
                              "dictionary", "prompts", "learning", "stats", "models",    "settings"};
    const QStringList titles = {"Dictée",        "Historique",   "Notes",        "Modes",
                                "Power Mode",    "Tirn Helper",  "Dictionnaire", "Prompts",
                                "Apprentissage", "Statistiques", "Modèles",      "Réglages"};
    const QStringList symbols = {"mic.fill",
                                 "clock.arrow.circlepath",
                                 "note.text",
                                 "slider.horizontal.3",
                                 "bolt.fill",
                                 "iphone.and.arrow.forward",
                                 "character.book.closed.fill",
                                 "text.badge.star",
                                 "graduationcap",
                                 "chart.bar.xaxis",
                                 "square.and.arrow.down.on.square",
                                 "gearshape"};
    const auto& all = sidebar_section::allCases();
    // Fatal, because the loop indexes the lists by the sections' count and would run past their
    // end if there were more sections.
    ASSERT_EQ(all.size(), size_t(raws.size()));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(sidebar_section::rawValue(all[i]), raws[int(i)]);
        EXPECT_EQ(sidebar_section::title(all[i]), titles[int(i)]);
        EXPECT_EQ(sidebar_section::systemImage(all[i]), symbols[int(i)]);
        // The way back: each raw value must give the very section it came from.
        EXPECT_EQ(sidebar_section::fromRawValue(raws[int(i)]), all[i]);
    }
}

// Near misses of real values, by case, by a space at either end or by an underscore: the match
// neither trims nor folds case.
TEST(SidebarSection, OnlyTheExactRawValuesMakeASection)
{
    for (const char* raw : {"Dictation", "", " notes", "notes ", "SETTINGS", "power_mode", "tirnhelper"})
        EXPECT_FALSE(sidebar_section::fromRawValue(QString::fromUtf8(raw)).has_value()) << raw;
}

TEST(MainNavigation, StartsOnTheDictationPageWithNothingPending)
{
    auto& nav = MainNavigation::shared();
    EXPECT_EQ(nav.selection(), SidebarSection::dictation);
    EXPECT_FALSE(nav.pendingNoteID().has_value());
    EXPECT_FALSE(nav.pendingTranscribePicker());
}

TEST(MainNavigation, ObserversHearOfChangesOnly)
{
    auto& nav = MainNavigation::shared();
    // One counter for each signal, so a change of one property that fired another's signal would
    // show.
    int selection = 0, note = 0, picker = 0;
    QObject::connect(&nav, &MainNavigation::selectionChanged, [&] { ++selection; });
    QObject::connect(&nav, &MainNavigation::pendingNoteIDChanged, [&] { ++note; });
    QObject::connect(&nav, &MainNavigation::pendingTranscribePickerChanged, [&] { ++picker; });

    // Already the current page, so silent; going to history counts one, and asking for history
    // again adds nothing.
    nav.setSelection(SidebarSection::dictation);
    nav.setSelection(SidebarSection::history);
    nav.setSelection(SidebarSection::history);
    EXPECT_EQ(selection, 1);

    // Two different notes, to show that replacing one pending note by another is a change too, not
    // only setting and clearing.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    nav.setPendingNoteID(std::nullopt); // empty to empty
    nav.setPendingNoteID(a);            // empty to set
    nav.setPendingNoteID(a);            // same
    nav.setPendingNoteID(b);            // another
    nav.setPendingNoteID(std::nullopt); // back to empty
    // Set, replaced and cleared make three; the two calls that repeat the current value are
    // silent.
    EXPECT_EQ(note, 3);
    EXPECT_FALSE(nav.pendingNoteID().has_value());

    // Already false, so silent. Of the four calls only the first true and the last false change
    // the value: two signals.
    nav.setPendingTranscribePicker(false);
    nav.setPendingTranscribePicker(true);
    nav.setPendingTranscribePicker(true);
    nav.setPendingTranscribePicker(false);
    EXPECT_EQ(picker, 2);
}

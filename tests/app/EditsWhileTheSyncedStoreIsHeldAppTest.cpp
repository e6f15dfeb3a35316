// Two computers on the synced store, each running the real program, while another program
// holds the first one's store: its user types into one note, the second computer's user types
// into the same note five seconds later, and the first one's user into another note five
// seconds after that. Once the store is free the first computer's edits go in and out before the
// second one's comes in, each stamped with the time it was typed at: the second computer's edit,
// made between them, is the later version of its note on both computers, and the other note
// keeps the first computer's.
#include "TwoComputers.h"
#include "support/StoreWriteLock.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

TEST(EditsWhileTheSyncedStoreIsHeldAppTest, TwoNotesEditedTenSecondsApartKeepTheirOwnTimes)
{
    TwoComputers computers;
    // Note 1 on the first row of the lists, note 0 on the second.
    const std::vector<QUuid> ids = TwoComputers::storeNotes(2);
    ASSERT_TRUE(computers.start());
    const PrivateDisplay& first = computers.firstDisplay();
    const PrivateDisplay& second = computers.secondDisplay();
    ASSERT_TRUE(
        spinUntil([&] { return TwoComputers::contentsOf(computers.secondStore(), ids) == "Texte 0\nTexte 1\n"; }, 60s))
        << "the second computer has the notes";
    ASSERT_TRUE(openTheFirstNote(first, computers.firstWindow()));
    ASSERT_TRUE(openTheFirstNote(second, computers.secondWindow()));

    StoreWriteLock held(TwoComputers::firstStore());
    ASSERT_TRUE(held.take());
    ASSERT_TRUE(typeIntoTheNote(first, computers.firstWindow(), QStringLiteral(" ici")));
    spinFor(5s);
    ASSERT_TRUE(typeIntoTheNote(second, computers.secondWindow(), QStringLiteral(" ailleurs")));
    spinFor(5s);
    ASSERT_TRUE(clickTheFirstNote(first, computers.firstWindow()));
    ASSERT_TRUE(first.xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
    spinFor(scaled(300ms));
    ASSERT_TRUE(typeIntoTheNote(first, computers.firstWindow(), QStringLiteral(" ici aussi")));
    // The import that would bring the second computer's edit gives up on the held store: the
    // first computer's two edits go in once it is free, and out, before that edit comes in.
    ASSERT_TRUE(spinUntil(
        [] { return !debugLogLinesContaining(QStringLiteral("CLOUDKIT événement en échec (import)")).isEmpty(); },
        30s));
    EXPECT_EQ(TwoComputers::contentsOf(TwoComputers::firstStore(), ids), "Texte 0\nTexte 1\n")
        << "the store was held meanwhile";
    held.release();

    // Note 1: the second computer's edit, the later one; note 0: the first computer's.
    const std::string ends = "Texte 0 ici aussi\nTexte 1 ailleurs\n";
    EXPECT_TRUE(spinUntil([&] { return TwoComputers::contentsOf(TwoComputers::firstStore(), ids) == ends; }, 45s))
        << "the first computer holds\n"
        << TwoComputers::contentsOf(TwoComputers::firstStore(), ids);
    EXPECT_TRUE(spinUntil([&] { return TwoComputers::contentsOf(computers.secondStore(), ids) == ends; }, 45s))
        << "the second computer holds\n"
        << TwoComputers::contentsOf(computers.secondStore(), ids);
    computers.quit();
    EXPECT_EQ(TwoComputers::contentsOf(TwoComputers::firstStore(), ids), ends);
    EXPECT_EQ(TwoComputers::contentsOf(computers.secondStore(), ids), ends);
}

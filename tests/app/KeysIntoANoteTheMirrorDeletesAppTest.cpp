// Two computers on the synced store, each running the real program: the second one deletes a
// note, and a moment later the first one's user types into that note, which the first one has
// open, while the first one's mirror page that brings the deletion holds its store. The note and
// every key stay on the first computer and come back on the second one. Ten notes, one a round,
// during one launch of each program.
#include "TwoComputers.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

constexpr int deletedNotes = 10;

// The note last in the notes page's list opened in the editor, the list given the keyboard.
bool openTheLastNote(const PrivateDisplay& display, const QString& window)
{
    if (!clickTheFirstNote(display, window) || !display.xdotool({QStringLiteral("key"), QStringLiteral("End")}))
        return false;
    spinFor(scaled(300ms));
    return true;
}

} // namespace

TEST(KeysIntoANoteTheMirrorDeletesAppTest, TheKeysTypedWhileThePageBringsAnOlderDeletionStayOnBothComputers)
{
    TwoComputers computers;
    // Note k on row 9 - k until typed into.
    const std::vector<QUuid> ids = TwoComputers::storeNotes(deletedNotes);
    // Each page holds its store for a while, as a page of many changes does.
    const QString pageHold = QString::number(scaled(2000ms).count());
    ASSERT_TRUE(computers.start({{QStringLiteral("TIRN_MIRROR_PAGE_HOLD_MS"), pageHold}}));
    const PrivateDisplay& first = computers.firstDisplay();
    const PrivateDisplay& second = computers.secondDisplay();
    ASSERT_TRUE(
        spinUntil([&] { return TwoComputers::contentsOf(computers.secondStore(), {ids.back()}) == "Texte 9\n"; }, 60s))
        << "the second computer has the notes";
    ASSERT_TRUE(openTheFirstNote(first, computers.firstWindow()));
    ASSERT_TRUE(openTheFirstNote(second, computers.secondWindow()));

    // The notes typed into come first on both computers; the last row holds the next one.
    for (int round = 0; round < deletedNotes; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const QUuid& id = ids[size_t(round)];
        ASSERT_TRUE(openTheLastNote(first, computers.firstWindow()));
        ASSERT_TRUE(openTheLastNote(second, computers.secondWindow()));
        ASSERT_TRUE(deleteTheOpenNote(second, computers.secondWindow()));
        ASSERT_TRUE(
            spinUntil([&] { return TwoComputers::contentsOf(computers.secondStore(), {id}) == "<none>\n"; }, 10s))
            << "the second computer deleted the note";

        ASSERT_TRUE(spinUntil([&] { return storeFileStaysHeld(TwoComputers::firstStore()); }, 30s))
            << "the page that brings the deletion holds the first computer's store";
        const QString keys = QStringLiteral(" encore %1").arg(round);
        ASSERT_TRUE(typeIntoTheNote(first, computers.firstWindow(), keys));
        ASSERT_TRUE(storeFileIsHeld(TwoComputers::firstStore())) << "typed while the page holds the store";

        std::string typed = (QStringLiteral("Texte %1").arg(round) + keys).toStdString() + '\n';
        ASSERT_TRUE(spinUntil([&] { return TwoComputers::contentsOf(TwoComputers::firstStore(), {id}) == typed; }, 20s))
            << "the first computer holds " << TwoComputers::contentsOf(TwoComputers::firstStore(), {id});
        // The window goes on typing into the record the store holds.
        ASSERT_TRUE(typeIntoTheNote(first, computers.firstWindow(), QStringLiteral("!")));
        typed.insert(typed.size() - 1, 1, '!');
        ASSERT_TRUE(spinUntil([&] { return TwoComputers::contentsOf(TwoComputers::firstStore(), {id}) == typed; }, 20s))
            << "the first computer holds " << TwoComputers::contentsOf(TwoComputers::firstStore(), {id});
    }
    // What the first computer kept goes back to the second one, which deleted it.
    std::string typed;
    for (int k = 0; k < deletedNotes; ++k)
        typed += QStringLiteral("Texte %1 encore %1!\n").arg(k).toStdString();
    EXPECT_TRUE(spinUntil([&] { return TwoComputers::contentsOf(computers.secondStore(), ids) == typed; }, 30s))
        << "the second computer holds\n"
        << TwoComputers::contentsOf(computers.secondStore(), ids);
    computers.quit();
    EXPECT_EQ(TwoComputers::contentsOf(TwoComputers::firstStore(), ids), typed);
    EXPECT_EQ(TwoComputers::contentsOf(computers.secondStore(), ids), typed);
}

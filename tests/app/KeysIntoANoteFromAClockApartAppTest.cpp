// Two computers on one sync folder, each running the real program, one of them with its clock
// set apart (`faketime`): five minutes fast, or two days behind. A note typed into on one
// computer, then on the other: every key typed on the second stays in its editor and its store,
// though the version it was typed on is dated later than its clock, and reaches the first
// computer after a pass. On the synced store (the mirror carries it) and on the older store (the
// document sync carries it, a pass each time the program's window takes the focus back).
#include "ComputersApart.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

class KeysIntoANoteFromAClockApartAppTest : public ::testing::TestWithParam<ClocksApart> {};

TEST_P(KeysIntoANoteFromAClockApartAppTest, EveryKeyTypedOnTheOtherComputersVersionStaysAndTravels)
{
    const ClocksApart& c = GetParam();
    ComputersApart apart(c);
    TwoComputers& computers = apart.computers();
    const std::vector<QUuid> ids = TwoComputers::storeNotes(1, c.form);
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(apart.start());
    const PrivateDisplay& first = computers.firstDisplay();
    const PrivateDisplay& second = computers.secondDisplay();
    const auto reaches = [&](bool toSecond, const std::string& content) {
        const QString to = toSecond ? computers.secondFile() : computers.firstFile();
        return apart.carry(toSecond, [&] { return TwoComputers::contentsOf(to, ids) == content + '\n'; });
    };
    ASSERT_TRUE(reaches(true, "Texte 0")) << "the second computer has the note";

    // Typed into and saved on the first computer, by its clock.
    ASSERT_TRUE(openTheFirstNote(first, computers.firstWindow()));
    ASSERT_TRUE(typeIntoTheNote(first, computers.firstWindow(), QStringLiteral(" rapide")));
    ASSERT_TRUE(
        spinUntil([&] { return TwoComputers::contentsOf(computers.firstFile(), ids) == "Texte 0 rapide\n"; }, 20s))
        << TwoComputers::contentsOf(computers.firstFile(), ids);
    ASSERT_TRUE(reaches(true, "Texte 0 rapide")) << TwoComputers::contentsOf(computers.secondFile(), ids);
    const auto version = TwoComputers::recordsOf<Note>(computers.secondFile());
    ASSERT_EQ(version.size(), 1u);
    EXPECT_GT(version.front()->updatedAt, QDateTime::currentDateTimeUtc().addMSecs(c.secondClockMs).addSecs(4 * 60))
        << "the version is dated minutes or days after the second computer's clock";

    // Then typed into on the second one, on that version.
    ASSERT_TRUE(openTheFirstNote(second, computers.secondWindow()));
    ASSERT_TRUE(typeIntoTheNote(second, computers.secondWindow(), QStringLiteral(" et ici")));
    std::string typed = "Texte 0 rapide et ici\n";
    EXPECT_TRUE(spinUntil([&] { return TwoComputers::contentsOf(computers.secondFile(), ids) == typed; }, 20s))
        << "the second computer holds " << TwoComputers::contentsOf(computers.secondFile(), ids);
    spinFor(3s);
    EXPECT_EQ(TwoComputers::contentsOf(computers.secondFile(), ids), typed) << "and keeps it";
    // The editor kept them: the next key goes after them.
    ASSERT_TRUE(typeIntoTheNote(second, computers.secondWindow(), QStringLiteral("!")));
    typed = "Texte 0 rapide et ici!\n";
    EXPECT_TRUE(spinUntil([&] { return TwoComputers::contentsOf(computers.secondFile(), ids) == typed; }, 20s))
        << "the second computer holds " << TwoComputers::contentsOf(computers.secondFile(), ids);

    EXPECT_TRUE(reaches(false, "Texte 0 rapide et ici!"))
        << "the first computer holds " << TwoComputers::contentsOf(computers.firstFile(), ids);
    computers.quit();
    EXPECT_EQ(TwoComputers::contentsOf(computers.firstFile(), ids), typed);
    EXPECT_EQ(TwoComputers::contentsOf(computers.secondFile(), ids), typed);
}

INSTANTIATE_TEST_SUITE_P(Clocks, KeysIntoANoteFromAClockApartAppTest, ::testing::ValuesIn(clocksApartCases()),
                         [](const ::testing::TestParamInfo<ClocksApart>& info) { return info.param.name; });

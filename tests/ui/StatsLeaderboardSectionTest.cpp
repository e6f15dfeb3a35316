/*
 * Checks what the leaderboard section shows and offers, by finding its labels and buttons through
 * their object names. The usual path seeds an identity and dictated words, makes the manager,
 * refreshes it and only then builds the section over it. Removing the entry finishes later, so
 * those tests wait for the resulting widget before looking at anything else. The remaining cases
 * cover an empty board and a build with no leaderboard address.
 */
#include "ui/stats/StatsLeaderboardSection.h"

#include "core/SharedDefaults.h"
#include "stats/LeaderboardFixture.h"

#include <QLabel>
#include <QPushButton>

namespace tirn::test {

namespace {

// The section refers to the fixture's manager. As a member of the derived class it is destroyed
// before the members of the base, so it goes first.
class StatsLeaderboardSectionTest : public LeaderboardFixture {
protected:
    // Texts of all labels sharing one object name, in the order findChildren() returns them; empty
    // when there are none.
    QStringList texts(const QString& name) const
    {
        QStringList out;
        for (auto* label : section->findChildren<QLabel*>(name))
            out << label->text();
        return out;
    }
    std::unique_ptr<StatsLeaderboardSection> section;
};

} // namespace

// The board holds 48 rivals, the markup entry and the user's own, 50 in all, of which ten are
// shown. With 5000 against 3000, the markup entry comes first and the own one second.
TEST_F(StatsLeaderboardSectionTest, TenRowsWithMedalsTheOwnEntryInBoldAndPseudonymsAsText)
{
    const LeaderboardIdentity me = seedIdentity();
    server.putMany("rival", 48, 1000);
    server.put("markup", std::string("<b>x</b>"), 5000);
    dictate(3000);
    makeManager();
    refresh();
    ASSERT_EQ(manager->entries().size(), 50);
    section = std::make_unique<StatsLeaderboardSection>(*manager, &m_container->mainContext());

    const QStringList pseudos = texts(QStringLiteral("leaderboardPseudo"));
    ASSERT_EQ(pseudos.size(), 10);
    EXPECT_EQ(pseudos[0], QStringLiteral("<b>x</b>")) << "a pseudonym is shown literally, never as markup";
    for (auto* label : section->findChildren<QLabel*>(QStringLiteral("leaderboardPseudo")))
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Stays false if no label is bold, and each bold label found overwrites it, so another bold
    // name further down the list turns it false.
    bool ownInBold = false;
    for (auto* label : section->findChildren<QLabel*>(QStringLiteral("leaderboardPseudo")))
        if (label->font().bold())
            ownInBold = (label->text() == pseudos[1]);
    EXPECT_TRUE(ownInBold) << "the own entry, second, is the one in bold";
    // Places count from zero: 0 is the gold medal, 2 the bronze, and 3 is written as "4".
    EXPECT_EQ(StatsLeaderboardSection::placeLabel(0), QStringLiteral("🥇"));
    EXPECT_EQ(StatsLeaderboardSection::placeLabel(2), QStringLiteral("🥉"));
    EXPECT_EQ(StatsLeaderboardSection::placeLabel(3), QStringLiteral("4"));
    EXPECT_EQ(texts(QStringLiteral("leaderboardRank")), QStringList{QStringLiteral("Ta position : #2")});

    // A confirmed removal turns the footer into the way back.
    section->removeEntry();
    ASSERT_TRUE(
        spinUntil([this] { return section->findChild<QPushButton*>(QStringLiteral("leaderboardRejoin")) != nullptr; }));
    EXPECT_FALSE(server.row(name(me)).has_value());
    EXPECT_EQ(section->findChild<QWidget*>(QStringLiteral("leaderboardRank")), nullptr);
}

TEST_F(StatsLeaderboardSectionTest, AFailedRemovalIsShownInRedAndKeepsTheButton)
{
    seedIdentity();
    dictate(10);
    makeManager();
    refresh();
    section = std::make_unique<StatsLeaderboardSection>(*manager, &m_container->mainContext());
    // Switched on only after the refresh, so the board loads normally and the removal is what
    // fails.
    server.failEverything(500);
    section->removeEntry();
    ASSERT_TRUE(spinUntil([this] { return !texts(QStringLiteral("leaderboardRemovalError")).isEmpty(); }));
    EXPECT_NE(section->findChild<QPushButton*>(QStringLiteral("leaderboardRemove")), nullptr);
    EXPECT_TRUE(section->findChild<QLabel*>(QStringLiteral("leaderboardRemovalError"))
                    ->styleSheet()
                    .contains(QStringLiteral("#ff3b30")));
}

// No refresh() is called, so the manager has no entries to show.
TEST_F(StatsLeaderboardSectionTest, WithNothingLoadedTheStateSaysSo)
{
    makeManager();
    section = std::make_unique<StatsLeaderboardSection>(*manager, nullptr);
    EXPECT_EQ(texts(QStringLiteral("leaderboardState")),
              QStringList{QStringLiteral("Personne au classement pour l'instant.")});
}

// A build without a leaderboard address says so and offers nothing it could only answer with
// the same words: neither withdrawing nor, after a withdrawal, joining again.
TEST_F(StatsLeaderboardSectionTest, WithoutALeaderboardNoActionIsOffered)
{
    m_database = std::make_unique<HttpLeaderboardDatabase>(*m_session, QUrl());
    for (const bool withdrawn : {false, true}) {
        SCOPED_TRACE(withdrawn);
        SharedDefaults::setBoolean(withdrawn, SharedDefaultsKey::leaderboardOptOut);
        makeManager();
        refresh();
        section = std::make_unique<StatsLeaderboardSection>(*manager, &m_container->mainContext());
        EXPECT_EQ(texts(QStringLiteral("leaderboardState")),
                  QStringList{QStringLiteral("Le classement n'est pas disponible dans cette version.")});
        // No button of any kind may be present, whether or not the user has withdrawn.
        EXPECT_TRUE(section->findChildren<QPushButton*>().isEmpty());
    }
    // Removes the stored choice, so that the withdrawal set by the last pass does not reach later
    // tests.
    SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::leaderboardOptOut);
}

} // namespace tirn::test

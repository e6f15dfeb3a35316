#pragma once

#include "base/CancellationToken.h"
#include "ui/stats/StatsCard.h"

class QVBoxLayout;

namespace tirn {

class LeaderboardManager;
class ModelContext;

// "Classement mondial": the user's place, the ten leading entries, and withdrawing from the
// leaderboard or joining it again. It only shows the leaderboard's state and calls it; the
// leaderboard does the network work. Main thread.
class StatsLeaderboardSection : public StatsCard {
    Q_OBJECT
public:
    StatsLeaderboardSection(LeaderboardManager& leaderboard, ModelContext* context, QWidget* parent = nullptr);

    // "🥇", "🥈", "🥉", then "4", "5", …
    static QString placeLabel(int index);
    // Asks for confirmation, then withdraws (a test answers the question itself).
    void confirmRemoval();
    // Withdraws without asking; the button runs it after the user confirmed.
    void removeEntry();
    void rejoin();

private:
    void rebuild();
    // Withdrawing, or joining again after a withdrawal, with the removal's failure.
    void addFooter(QVBoxLayout* column);

    LeaderboardManager& m_leaderboard;
    ModelContext* m_context;
    QWidget* m_body = nullptr;
};

} // namespace tirn

/*
 * Shows the world leaderboard as a card and lets the user withdraw from it or join again. The card
 * keeps no copy of the ranking: rebuild() reads the manager's current state and replaces the whole
 * body, once at construction and again at each changed signal. Withdrawing goes through a
 * confirmation, then a detached task; joining again clears the stored opt-out, redraws, and starts
 * a refresh if there is a model context. The detached tasks hold the manager and the context, not
 * this widget, so both must outlive the work.
 */
#include "ui/stats/StatsLeaderboardSection.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "stats/LeaderboardManager.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/stats/StatsFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

// The pointer is a parameter, so it is copied into the coroutine's frame and stays valid after the
// lambda that started it is gone.
QCoro::Task<> withdraw(LeaderboardManager* leaderboard)
{
    co_await leaderboard->removeMyEntry();
}

// A setting never written counts as taking part.
bool optedOut()
{
    return SharedDefaults::boolean(SharedDefaultsKey::leaderboardOptOut).value_or(false);
}

QLabel* plain(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // pseudonyms come from strangers: never markup
    label->setFont(font);
    return label;
}

} // namespace

StatsLeaderboardSection::StatsLeaderboardSection(LeaderboardManager& leaderboard, ModelContext* context,
                                                 QWidget* parent)
    : StatsCard(8, parent), m_leaderboard(leaderboard), m_context(context)
{
    setObjectName(QStringLiteral("statsLeaderboard"));
    // The signal reports later changes only, hence the direct rebuild() after it. With `this` as
    // receiver, the connection ends when the section is destroyed.
    connect(&m_leaderboard, &LeaderboardManager::changed, this, &StatsLeaderboardSection::rebuild);
    rebuild();
}

// The index counts from 0, so index 3, the first without a medal, gives "4".
QString StatsLeaderboardSection::placeLabel(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("🥇");
    case 1:
        return QStringLiteral("🥈");
    case 2:
        return QStringLiteral("🥉");
    default:
        return QString::number(index + 1);
    }
}

void StatsLeaderboardSection::rebuild()
{
    // Deleting the body also deletes its labels and buttons and takes it out of the card's layout,
    // so bodies never pile up. No pointer to a child may be kept across a rebuild. The first call
    // comes from the constructor, so m_body has to be null by then.
    delete m_body;
    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(L("Classement mondial"));
    title->setFont(StatsFormat::headline());
    header->addWidget(title);
    header->addStretch();
    // Without a rank the header holds the title alone.
    if (m_leaderboard.myRank()) {
        auto* rank = plain(Localization::format(QStringLiteral("Ta position : %@"), {m_leaderboard.rankText()}),
                           StatsFormat::font(0.95, QFont::DemiBold));
        rank->setObjectName(QStringLiteral("leaderboardRank"));
        rank->setStyleSheet(QStringLiteral("color: palette(highlight)"));
        header->addWidget(rank);
    }
    column->addLayout(header);

    const auto& entries = m_leaderboard.entries();
    // Messages are for an empty list only: an error comes first, then loading, then the plain
    // statement that nobody is ranked. When there are entries, the rows are shown and neither
    // errors nor loading are mentioned.
    if (entries.isEmpty()) {
        QString text;
        if (m_leaderboard.errorMessage())
            text = *m_leaderboard.errorMessage();
        else
            text = m_leaderboard.isLoading() ? L("Chargement…") : L("Personne au classement pour l'instant.");
        QLabel* state = StatsFormat::secondary(text, StatsFormat::callout());
        state->setObjectName(QStringLiteral("leaderboardState"));
        column->addWidget(state);
    } else {
        const QLocale locale = StatsFormat::locale();
        // At most ten rows. The place comes from the position in the list, so the entries have to
        // arrive in rank order; the user's own row is marked by a bold name only.
        for (int i = 0; i < std::min<int>(10, int(entries.size())); ++i) {
            const LeaderboardManager::Entry& entry = entries[i];
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* place = plain(placeLabel(i), StatsFormat::font(0.95, QFont::Bold));
            place->setFixedWidth(30);
            place->setAlignment(Qt::AlignCenter);
            row->addWidget(place);
            auto* name = plain(entry.pseudo, StatsFormat::font(1.0, entry.isMe ? QFont::Bold : QFont::Normal));
            name->setObjectName(QStringLiteral("leaderboardPseudo"));
            row->addWidget(name);
            row->addStretch();
            row->addWidget(plain(Localization::format(QStringLiteral("%@ mots"), {locale.toString(entry.words)}),
                                 StatsFormat::font(0.95, QFont::DemiBold)));
            column->addLayout(row);
        }
        column->addWidget(StatsFormat::secondary(
            L("Ton pseudo et ton total (store synchronisé) sont publiés à l'ouverture, comme sur le téléphone."),
            StatsFormat::caption(), true));
    }

    // Without a leaderboard, neither withdrawing nor joining again can be done.
    if (m_leaderboard.isAvailable())
        addFooter(column);
    // The local variable `column` hides the method of the same name, so `this->` is needed to
    // reach the card's own layout.
    this->column()->addWidget(m_body);
}

void StatsLeaderboardSection::addFooter(QVBoxLayout* column)
{
    // The stored setting picks one of two footers, so the buttons to leave and to join again are
    // never shown together. An error from a withdrawal is shown above the button that can repeat
    // it.
    if (optedOut()) {
        auto* rejoinButton = new QPushButton(L("Participer à nouveau au classement"));
        rejoinButton->setObjectName(QStringLiteral("leaderboardRejoin"));
        connect(rejoinButton, &QPushButton::clicked, this, &StatsLeaderboardSection::rejoin);
        column->addWidget(rejoinButton, 0, Qt::AlignLeft);
    } else {
        if (m_leaderboard.removalErrorMessage()) {
            QLabel* error = plain(*m_leaderboard.removalErrorMessage(), StatsFormat::caption());
            error->setObjectName(QStringLiteral("leaderboardRemovalError"));
            error->setWordWrap(true);
            error->setStyleSheet(QStringLiteral("color: %1").arg(StatsFormat::named(QStringLiteral("red")).name()));
            column->addWidget(error);
        }
        auto* removeButton = new QPushButton(L("Retirer mon entrée du classement"));
        removeButton->setObjectName(QStringLiteral("leaderboardRemove"));
        removeButton->setStyleSheet(QStringLiteral("color: %1").arg(StatsFormat::named(QStringLiteral("red")).name()));
        connect(removeButton, &QPushButton::clicked, this, &StatsLeaderboardSection::confirmRemoval);
        column->addWidget(removeButton, 0, Qt::AlignLeft);
    }
}

void StatsLeaderboardSection::confirmRemoval()
{
    // The section may be destroyed before the user answers. The guarded pointer then reads as null
    // and the answer does nothing, where a captured `this` would dangle.
    QPointer<StatsLeaderboardSection> self(this);
    QMessageBox* box = DestructiveConfirmation::open(
        this, L("Retirer ton entrée du classement ?"),
        L("Ton pseudo et ton score seront supprimés du classement public. Tu pourras y revenir quand tu veux."),
        L("Retirer"), [self] {
            if (self)
                self->removeEntry();
        });
    box->setObjectName(QStringLiteral("leaderboardConfirm"));
}

void StatsLeaderboardSection::removeEntry()
{
    // The manager's address is copied to a local so that the lambda captures it instead of `this`:
    // the withdrawal goes on even if the page is closed meanwhile.
    LeaderboardManager* leaderboard = &m_leaderboard;
    launchDetached(leaderboard, [leaderboard] { return withdraw(leaderboard); });
}

void StatsLeaderboardSection::rejoin()
{
    // The setting has to change before rebuild(), because addFooter() reads it to choose the
    // button, and before the refresh starts.
    SharedDefaults::setBoolean(false, SharedDefaultsKey::leaderboardOptOut);
    rebuild();
    // Without a context the choice is saved and the footer updated, but no refresh is started from
    // here.
    if (!m_context)
        return;
    LeaderboardManager* leaderboard = &m_leaderboard;
    ModelContext* context = m_context;
    launchDetached(leaderboard, [leaderboard, context] { return leaderboard->refreshStep(*context); });
}

} // namespace tirn

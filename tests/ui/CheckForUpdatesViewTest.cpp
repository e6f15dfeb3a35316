/*
 * Exercises the update command and the message that reports a check's result, with a fake updater
 * in place of the real one. The updater's ability to check flows through the view model into the
 * command's enabled state, and triggering the command asks the updater for a check. Results reach
 * the presenter either by the updater's signal or by a direct call, and the message's text and
 * buttons depend on their kind.
 */
#include "ui/update/CheckForUpdatesView.h"

#include "support/FakeSoftwareUpdater.h"
#include "ui/update/CheckForUpdatesViewModel.h"
#include "ui/update/UpdateCheckPresenter.h"

#include <QActionGroup>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tirn {

TEST(CheckForUpdatesView, FollowsTheUpdatersAbilityToCheck)
{
    FakeSoftwareUpdater updater;
    CheckForUpdatesView command(updater);
    EXPECT_EQ(command.text(), QStringLiteral("Rechercher les mises à jour…"));
    EXPECT_FALSE(command.isEnabled()); // nothing reported yet

    updater.setCanCheck(true);
    EXPECT_TRUE(command.model().canCheckForUpdates());
    EXPECT_TRUE(command.isEnabled());
    command.trigger();
    EXPECT_EQ(updater.checks, 1);

    updater.setCanCheck(false); // busy with a check
    EXPECT_FALSE(command.isEnabled());
    updater.setCanCheck(true);
    EXPECT_TRUE(command.isEnabled());
}

TEST(CheckForUpdatesView, TakesTheCurrentValueAtOnceAndCombinesWithItsSurroundings)
{
    FakeSoftwareUpdater updater;
    updater.setCanCheck(true);
    CheckForUpdatesView command(updater);
    EXPECT_TRUE(command.isEnabled());

    QActionGroup surroundings(nullptr);
    surroundings.addAction(&command);
    surroundings.setEnabled(false);
    // The updater goes busy and free again while the group is disabled. The command must not
    // enable itself over its group, yet must recover once the group is enabled.
    updater.setCanCheck(false);
    updater.setCanCheck(true);
    EXPECT_FALSE(command.isEnabled());
    surroundings.setEnabled(true);
    EXPECT_TRUE(command.isEnabled());
}

TEST(UpdateCheckPresenter, OffersTheReleasePageOnlyForANewerVersion)
{
    FakeSoftwareUpdater updater;
    UpdateCheckPresenter presenter(updater);
    UpdateCheckResult newer;
    newer.kind = UpdateCheckResult::Kind::updateAvailable;
    newer.currentVersion = QStringLiteral("1.0");
    newer.availableVersion = QStringLiteral("1.1");
    newer.pageUrl = QUrl(QStringLiteral("https://tirn.example/1.1"));
    // The signal alone has to produce the message, and at once: the next line reads it without
    // running the event loop.
    Q_EMIT updater.updateCheckFinished(newer);
    ASSERT_NE(presenter.currentMessage(), nullptr);
    EXPECT_TRUE(presenter.currentMessage()->informativeText().contains(QStringLiteral("1.1")));
    QStringList buttons;
    for (auto* b : presenter.currentMessage()->findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Voir la nouvelle version")));

    UpdateCheckResult managed;
    managed.kind = UpdateCheckResult::Kind::managedBySystem;
    // The second result is presented while the first message is still open, so currentMessage()
    // must now give the new one.
    presenter.present(managed);
    // The list still holds the first message's labels, and the release page's button would be
    // found there.
    buttons.clear();
    for (auto* b : presenter.currentMessage()->findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_FALSE(buttons.contains(QStringLiteral("Voir la nouvelle version")));
    EXPECT_TRUE(presenter.currentMessage()->informativeText().contains(QStringLiteral("gestionnaire de paquets")));
    presenter.currentMessage()->close();
}

} // namespace tirn

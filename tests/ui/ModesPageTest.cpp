// The modes page: creating, deleting with its confirmation, the rows and the active mark.
#include "backup/DataBackup.h"
#include "model/DeletionTombstone.h"
#include "support/TestEnvironment.h"
#include "ui/ModesPageFixture.h"
#include "ui/common/ColorSwatchPicker.h"
#include "ui/common/ModeIconBadge.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Drives the modes page and checks each outcome on several sides: the widgets, the SQL store, the
// trigger tables and the controller. A test usually puts modes in the store and rules in the
// triggers, then builds the page, so the first fill of the list already sees them. Deletion runs
// from the editor's button or the page itself to a confirmation box, whose two buttons are found
// by object name. After a click in that box the tests call settle() before they look at the page
// again.
class ModesPageTest : public test::ModesPageFixture {};

} // namespace

TEST_F(ModesPageTest, PlusOnAnEmptyStoreMakesTheFirstModeAndSelectsIt)
{
    auto page = makePage();
    EXPECT_EQ(page->list()->count(), 0);
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_FALSE(page->selectedID());

    // Clicking the real button covers its connection as well; the next test calls createMode()
    // directly.
    page->findChild<QToolButton*>(QStringLiteral("newModeButton"))->click();
    // The columns come back joined by '|', so one string pins every default of a new mode. The
    // order is 0 because the store was empty, and the last 1 is the result of updatedAt IS NOT
    // NULL, which avoids comparing a changing date.
    EXPECT_EQ(sql("SELECT name, icon, sortOrder, transcriptionProviderRaw, transcriptionModel, enableAIEnhancement, "
                  "aiProviderRaw, "
                  "aiModel, language, iconForegroundColorRaw, iconBackgroundColorRaw, lastEditedDeviceID, "
                  "updatedAt IS NOT NULL FROM TranscriptionMode"),
              QStringLiteral(
                  "Nouveau mode|waveform|0|groq|whisper-large-v3-turbo|0|claude|claude-haiku-4-5|auto|default|default|")
                  + QString::fromLatin1(deviceID) + QStringLiteral("|1"));
    ASSERT_EQ(page->modes().size(), 1u);
    EXPECT_EQ(page->selectedID(), page->modes()[0]->id);
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->mode(), page->modes()[0]);
    EXPECT_EQ(page->list()->count(), 1);
    EXPECT_EQ(page->list()->currentRow(), 0);
    // Selecting a mode for editing and making it active are separate states: the new mode is
    // selected here, yet no row bears the mark.
    EXPECT_TRUE(page->markedModes().isEmpty());
    // The row is a widget laid over the list item, so its texts have to be gathered from its
    // labels. The one looked for is the readable model name, where the store holds
    // whisper-large-v3-turbo.
    const QStringList texts = [&] {
        QStringList out;
        for (QLabel* label : page->list()->itemWidget(page->list()->item(0))->findChildren<QLabel*>())
            out.append(label->text());
        return out;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("Whisper Large V3 Turbo"))) << texts.join(QLatin1Char('|')).toStdString();
}

// Orders 0, 5 and 1 leave a gap on purpose. Counting the modes would give 3, which sorts before B;
// the highest plus one gives 6 and keeps the new mode last.
TEST_F(ModesPageTest, TheNextOrderFollowsTheHighestWhateverTheCount)
{
    addMode(QStringLiteral("A"), 0);
    addMode(QStringLiteral("B"), 5);
    addMode(QStringLiteral("C"), 1);
    auto page = makePage();
    ASSERT_EQ(page->modes().size(), 3u);
    // Sorted by order the list is A (0), C (1), B (5), so C is second although it was added last.
    EXPECT_EQ(page->modes()[1]->name, QStringLiteral("C"));
    page->createMode();
    EXPECT_EQ(sql("SELECT sortOrder FROM TranscriptionMode WHERE name = 'Nouveau mode'"), QStringLiteral("6"));
    EXPECT_EQ(page->modes().back()->sortOrder, 6);
}

// Two modes are deleted, one with no tombstone and one that already has an old one, while a third
// keeps its rule. Cancelling comes first and must leave the store, the rules and the default mode
// as they were.
TEST_F(ModesPageTest, CancelChangesNothingAndDeleteLeavesOneTombstoneAndNoRule)
{
    auto keep = addMode(QStringLiteral("Garder"), 0);
    auto gone = addMode(QStringLiteral("Courriel"), 1);
    auto again = addMode(QStringLiteral("Revenu"), 2);
    // "Revenu" was deleted once and restored: its tombstone is moved forward, not doubled.
    DataBackup::recordDeletion(again->id, DataBackup::TombstoneKind::mode,
                               QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), *context);
    ASSERT_TRUE(context->save());
    // Each mode to be deleted gets one rule of every kind: an application, a URL pattern and the
    // automatic Return. A deletion that forgets one of the tables then fails below.
    for (const auto& mode : {gone, again}) {
        triggers->table.insert(QStringLiteral("org.app.") + mode->name, AppModeTriggers::modeIDString(mode->id));
        triggers->setURLTrigger(QStringLiteral("mail.example.com/") + mode->name, mode->id);
        triggers->autoSendModeIDs.insert(AppModeTriggers::modeIDString(mode->id));
    }
    triggers->table.insert(QStringLiteral("org.app.keep"), AppModeTriggers::modeIDString(keep->id));
    triggers->save();
    AppModeTriggers::setDefaultModeID(gone->id);

    auto page = makePage();
    page->select(gone->id);
    ASSERT_NE(page->editor(), nullptr);
    page->editor()->findChild<QPushButton*>(QStringLiteral("deleteModeButton"))->click();
    ASSERT_NE(page->confirmation(), nullptr);
    EXPECT_EQ(page->confirmation()->text(), QStringLiteral("Supprimer ce mode ?"));
    EXPECT_EQ(page->confirmation()->informativeText(),
              QStringLiteral("La suppression se propage à tes autres appareils (tombstone de synchro)."));
    // Read just before the click, so that a save made by the cancel path alone would show as a
    // difference.
    const int savesBefore = saves;
    page->confirmation()->findChild<QPushButton*>(QStringLiteral("cancelDelete"))->click();
    settle();
    EXPECT_EQ(page->confirmation(), nullptr);
    EXPECT_EQ(saves, savesBefore);
    EXPECT_EQ(sql("SELECT count(*) FROM TranscriptionMode"), QStringLiteral("3"));
    // The single tombstone is the one planted for "Revenu"; cancelling added none for "Courriel".
    EXPECT_EQ(sql("SELECT count(*) FROM DeletionTombstone"), QStringLiteral("1"));
    EXPECT_EQ(triggers->bundleIDs(gone->id), QStringList{QStringLiteral("org.app.Courriel")});
    EXPECT_EQ(AppModeTriggers::defaultModeID(), gone->id);

    for (const auto& mode : {gone, again}) {
        page->select(mode->id);
        // Opens the box straight from the page; the editor's own delete button was covered above.
        page->confirmDelete();
        page->confirmation()->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
        settle();
        EXPECT_FALSE(page->selectedID());
        EXPECT_EQ(page->editor(), nullptr);
        EXPECT_EQ(page->findChild<QStackedWidget*>()->currentWidget()->objectName(),
                  QStringLiteral("modesPlaceholder"));
        // The aggregates fold the answer into one row whatever the number of tombstones, so a
        // doubled one shows as a count of 2. For "Revenu" the date must have moved past the
        // planted 1000. The record identifier is looked up in upper case.
        EXPECT_EQ(
            sql(QStringLiteral(
                    "SELECT count(*) || '|' || min(typeRaw) || '|' || (min(deletedAt) > 1000) FROM DeletionTombstone "
                    "WHERE recordID = '%1'")
                    .arg(upper(mode->id))),
            QStringLiteral("1|mode|1"));
        EXPECT_TRUE(triggers->bundleIDs(mode->id).isEmpty());
        EXPECT_TRUE(triggers->urlPatterns(mode->id).isEmpty());
        EXPECT_FALSE(triggers->sendsReturnAfterInsert(mode->id));
    }
    EXPECT_EQ(sql("SELECT group_concat(name) FROM TranscriptionMode"), QStringLiteral("Garder"));
    // Two deletions, two tombstones, although one existed beforehand: "Revenu" reused its own.
    EXPECT_EQ(sql("SELECT count(*) FROM DeletionTombstone"), QStringLiteral("2"));
    // The default pointed at "Courriel", so deleting that mode has to clear it as well.
    EXPECT_FALSE(AppModeTriggers::defaultModeID());
    EXPECT_EQ(triggers->bundleIDs(keep->id), QStringList{QStringLiteral("org.app.keep")});
    // What this computer keeps on disk agrees.
    AppModeTriggers reread(frontmost);
    // A second object starts from what was saved, so it would reveal rules removed in memory only.
    // The one entry left is org.app.keep.
    EXPECT_EQ(reread.table.size(), 1);
    EXPECT_TRUE(reread.urlTable.isEmpty());
    EXPECT_TRUE(reread.autoSendModeIDs.isEmpty());
    ASSERT_EQ(page->modes().size(), 1u);
    EXPECT_EQ(page->list()->count(), 1);
}

TEST_F(ModesPageTest, TheActiveMarkFollowsTheController)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    auto page = makePage();
    controller->selectMode(*b);
    // Checked with no settle() in between: the mark has to move during selectMode() itself, and
    // the list must hold b alone, not both.
    EXPECT_EQ(page->markedModes(), QList<QUuid>{b->id});
    controller->selectMode(*a);
    EXPECT_EQ(page->markedModes(), QList<QUuid>{a->id});
    // The mark of a mode that leaves the list leaves with it.
    context->remove(a);
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(page->markedModes().isEmpty());
}

TEST_F(ModesPageTest, ARowShowsTheFirstFourApplicationsInOrder)
{
    auto mode = addMode(QStringLiteral("Chat"), 0);
    // Six applications in scrambled order, so that both the sorting and the limit of four are put
    // to the test: a, b, c and d stay, e and f drop out.
    const QStringList apps = {"org.f", "org.b", "org.e", "org.a", "org.d", "org.c"};
    for (const QString& app : apps)
        triggers->table.insert(app, AppModeTriggers::modeIDString(mode->id));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    const QString iconFile = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("app.png"));
    ASSERT_TRUE(icon.save(iconFile));
    // Of the four shown, only org.a and org.c get an icon, and only org.a gets a name. That is why
    // the second tooltip below falls back to the identifier org.c.
    frontmost.setIcon(QStringLiteral("org.a"), iconFile);
    frontmost.setIcon(QStringLiteral("org.c"), iconFile);
    frontmost.setName(QStringLiteral("org.a"), QStringLiteral("Appli A"));
    auto page = makePage();
    EXPECT_EQ(page->rowApps(mode->id), (QStringList{"org.a", "org.b", "org.c", "org.d"}));
    QWidget* row = page->list()->itemWidget(page->list()->item(0));
    QStringList tips;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (!label->toolTip().isEmpty())
            tips.append(label->toolTip());
    // Only the installed ones show an icon, with the application's name as help.
    EXPECT_EQ(tips, (QStringList{"Appli A", "org.c"}));
}

// Saves three pictures of the page for a person to look at; the assertions cover only the emoji
// and that each picture could be written.
TEST_F(ModesPageTest, APictureOfThePageWithAnEmojiBadge)
{
    auto dictee = addMode(QStringLiteral("Dictée"), 0);
    dictee->iconBackgroundColorRaw = QStringLiteral("blue");
    dictee->iconForegroundColorRaw = QStringLiteral("yellow");
    auto courriel = addMode(QStringLiteral("Courriel"), 1);
    // The spaces around the emoji are deliberate: the badge and the symbol row must both show it
    // trimmed.
    courriel->emoji = QString::fromUtf8(" \xF0\x9F\x9A\x80 ");
    courriel->iconBackgroundColorRaw = QStringLiteral("orange");
    courriel->transcriptionModel = QStringLiteral("whisper-large-v3");
    courriel->enableAIEnhancement = true;
    auto notes = addMode(QStringLiteral("Notes"), 2);
    notes->icon = QStringLiteral("note.text");
    notes->iconForegroundColorRaw = QStringLiteral("purple");
    ASSERT_TRUE(context->save());
    controller->selectMode(*dictee);
    triggers->table.insert(QStringLiteral("org.example.Mail"), AppModeTriggers::modeIDString(courriel->id));
    frontmost.setName(QStringLiteral("org.example.Mail"), QStringLiteral("Courrier"));
    auto page = makePage();
    page->select(courriel->id);
    page->show();
    settle();
    auto* badge = page->editor()->badge();
    EXPECT_EQ(badge->emojiCharacter(), QString::fromUtf8("\xF0\x9F\x9A\x80"));
    EXPECT_EQ(page->editor()->symbolRowText(), QString::fromUtf8("\xF0\x9F\x9A\x80"));
    const QImage image = page->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString dir = test::TestEnvironment::screenshotDir();
    // QImage::save() does not create folders, so the directory has to exist first.
    QDir().mkpath(dir);
    ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("modes.png"))));
    // Scrolled to the language model and the applications.
    page->editor()->ensureWidgetVisible(page->editor()->findChild<QWidget*>(QStringLiteral("assignAppButton")));
    settle();
    ASSERT_TRUE(page->grab().toImage().save(QDir(dir).filePath(QStringLiteral("modes-middle.png"))));
    // Scrolled to the icon and the colours.
    page->editor()->setIconGridExpanded(true);
    page->editor()->ensureWidgetVisible(page->editor()->foregroundPicker());
    settle();
    ASSERT_TRUE(page->grab().toImage().save(QDir(dir).filePath(QStringLiteral("modes-icon.png"))));
}

} // namespace tirn

// The sync and about blocks of the settings form: the three variants, the switch and the
// manual sync over the real settings mirror and sync folder, the folder row, the version row.
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/LogUploader.h"
#include "core/SharedDefaults.h"
#include "support/Await.h"
#include "support/SignalRecorder.h"
#include "support/TestEnvironment.h"
#include "sync/CloudSettingsSync.h"
#include "sync/CloudSyncStatus.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/settings/AboutSection.h"
#include "ui/settings/SyncSection.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Fits the height to the content at a fixed width, then lets events run for 50 ms so that layout
// and painting are done before the grab. It returns whether the file was written, and leaves the
// widget shown.
bool saveSectionPicture(QWidget& widget, const QString& name)
{
    widget.resize(520, widget.sizeHint().height());
    widget.show();
    test::spinFor(50ms);
    QDir().mkpath(test::TestEnvironment::screenshotDir());
    return widget.grab().save(QDir(test::TestEnvironment::screenshotDir()).filePath(name));
}

// Collects label texts first, then button captions, check boxes included since they are buttons as
// well. isVisibleTo asks whether a child would show if the root did, so this works on a section
// that has not been shown yet and still leaves out hidden rows.
QStringList visibleTexts(const QWidget& root)
{
    QStringList out;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && !label->text().isEmpty())
            out << label->text();
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root))
            out << button->text();
    return out;
}

} // namespace

// Gives the section a pretend document pass and folder chooser, while the settings exchange goes
// through the real CloudSettingsSync. GoogleTest builds a new fixture for each test, so the events
// and fields start empty, and the section, a local of the test body, is gone before the fields its
// callbacks read.
class SyncSectionTest : public ::testing::Test {
protected:
    // The document sync's pass, counted; its observable fields change through `notifier`.
    QStringList events;
    // What the pretend pass reports. Change these through passChanged, since assigning them alone
    // tells the section nothing.
    QString lastMessage;
    std::optional<QDateTime> lastSyncedAt;
    QObject notifier;
    bool storeInUse = false;
    QString chosenFolder;
    CloudSyncStatus status;

    // The callbacks capture the fixture, not copies of its fields, so a test can change
    // storeInUse, chosenFolder or the messages after the section is built. A test that needs
    // another pass replaces documentSync.syncNow in the returned value before moving it into the
    // section.
    SyncSection::Dependencies dependencies()
    {
        SyncSection::Dependencies deps;
        deps.documentSync.syncNow = [this] { events << QStringLiteral("document"); };
        deps.documentSync.lastMessage = [this] { return lastMessage; };
        deps.documentSync.lastSyncedAt = [this] { return lastSyncedAt; };
        // The objectNameChanged signal of a plain QObject serves as the change notice, which
        // spares a QObject class of its own. Passing the context ends the connection when that
        // object is destroyed.
        deps.documentSync.observe = [this](QObject* context, std::function<void()> changed) {
            return QList<QMetaObject::Connection>{
                QObject::connect(&notifier, &QObject::objectNameChanged, context, std::move(changed))};
        };
        deps.cloudKitStoreInUse = [this] { return storeInUse; };
        deps.status = &status;
        // "settings" is noted once syncNow has returned, and the continuation notes "document".
        // Were the continuation run inside the call, "document" would come first in the list.
        deps.syncSettingsNow = [this](std::function<void()> then) {
            CloudSettingsSync::shared().syncNow(std::move(then));
            events << QStringLiteral("settings");
        };
        // The chooser answers at once, without a dialog. An empty chosenFolder plays the part of a
        // cancelled choice.
        deps.chooseFolder = [this](QWidget*, const QString&, std::function<void(const QString&)> chosen) {
            chosen(chosenFolder);
        };
        return deps;
    }

    // The fields are set before the notice goes out, because the section reads them when it is
    // told. Qt emits objectNameChanged only when the name really changes, so each call makes the
    // name one character longer.
    void passChanged(const QString& message, std::optional<QDateTime> at)
    {
        lastMessage = message;
        lastSyncedAt = at;
        notifier.setObjectName(notifier.objectName() + QLatin1Char('+'));
    }

    // The folder is made under the test environment's root. mkpath creates the parents too, so a
    // nested name such as "Nextcloud/Tirn" works.
    QString newFolder(const QString& name)
    {
        const QString path = QDir(test::TestEnvironment::root()).filePath(name);
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(SyncSectionTest, EachCombinationOfTheMigrationFlagAndTheOpenedStoreShowsItsVariant)
{
    using V = SyncSection::Variant;
    // The picture name also serves as the message that tells which case failed.
    struct Case {
        std::optional<bool> migrated;
        bool inUse;
        V variant;
        const char* picture;
    };
    // Only a finished migration leaves the document sync: with the flag unset or false the variant
    // stays documentSync, even when the store is in use. With the flag true, the store decides
    // between asking for a relaunch and continuous sync.
    const Case cases[] = {
        {std::nullopt, false, V::documentSync, "sync-document-first-launch.png"},
        {false, true, V::documentSync, "sync-document.png"},
        {true, false, V::relaunch, "sync-relaunch.png"},
        {true, true, V::continuous, "sync-continuous.png"},
    };
    for (const Case& c : cases) {
        SharedDefaults::setBoolean(c.migrated, SharedDefaultsKey::cloudKitMigrated);
        storeInUse = c.inUse;
        // Built inside the loop, after the flag and the store state of this case are set, since
        // the section picks its variant from them.
        SyncSection section(dependencies());
        EXPECT_EQ(section.variant(), c.variant) << c.picture;
        EXPECT_EQ(section.heading(), QStringLiteral("Synchronisation"));
        const QStringList texts = visibleTexts(section);
        // Every variant shows the folder that stands for the account.
        EXPECT_TRUE(texts.contains(QStringLiteral("Dossier de synchronisation"))) << c.picture;
        EXPECT_TRUE(texts.contains(QStringLiteral("Aucun dossier choisi"))) << c.picture;
        EXPECT_TRUE(texts.contains(QStringLiteral("Choisir…")) && texts.contains(QStringLiteral("Retirer")))
            << c.picture;
        // The three variants differ in their controls as well as their texts: the switch exists
        // only for the document sync, and the continuous variant has no manual sync button either.
        switch (c.variant) {
        case V::documentSync:
            EXPECT_TRUE(texts.contains(QStringLiteral("Synchroniser via le dossier de synchronisation")));
            EXPECT_TRUE(section.syncSwitch()->isChecked());
            EXPECT_TRUE(section.syncNowButton()->isEnabled());
            // lastSyncedAt is still empty in the fixture, so the row for the last sync must be
            // left out.
            EXPECT_FALSE(texts.contains(QStringLiteral("Dernière synchro"))) << "no pass has completed";
            EXPECT_EQ(
                section.footer(),
                QStringList{QStringLiteral("Tes modes, dictées, notes, dictionnaire et prompts se synchronisent avec "
                                           "tes autres appareils (même dossier de synchronisation).")});
            break;
        case V::relaunch:
            EXPECT_TRUE(texts.contains(QStringLiteral("Mise à niveau terminée")));
            EXPECT_TRUE(texts.contains(QStringLiteral("Quitte puis relance Tirn pour activer la synchronisation "
                                                      "continue via le dossier de synchronisation.")));
            EXPECT_TRUE(section.footer().isEmpty());
            EXPECT_EQ(section.syncSwitch(), nullptr);
            break;
        case V::continuous:
            EXPECT_TRUE(texts.contains(QStringLiteral("Synchronisation continue via le dossier de synchronisation")));
            // Compared with the status object's own text, so the check holds whatever state that
            // object starts in.
            EXPECT_TRUE(texts.contains(status.statusText()));
            EXPECT_EQ(section.syncSwitch(), nullptr);
            EXPECT_EQ(section.syncNowButton(), nullptr);
            // Asserted first, because first() on an empty list is not allowed.
            ASSERT_EQ(section.footer().size(), 1);
            EXPECT_TRUE(section.footer().first().contains(QStringLiteral("en continu avec tes autres appareils")));
            break;
        }
        // Taken after the checks, as it shows the section and runs the event loop.
        EXPECT_TRUE(saveSectionPicture(section, QString::fromLatin1(c.picture)));
    }
}

TEST_F(SyncSectionTest, AMigrationFinishedDuringTheRunAsksForARelaunchAtTheNextShowing)
{
    SyncSection section(dependencies());
    EXPECT_EQ(section.variant(), SyncSection::Variant::documentSync);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    // The section does not change variant by itself when the flag does; rebuild reads it again.
    // storeInUse is still false here, so the finished migration leads to relaunch and not to
    // continuous.
    section.rebuild();
    EXPECT_EQ(section.variant(), SyncSection::Variant::relaunch);
}

TEST_F(SyncSectionTest, TheContinuousStatusLineFollowsTheMirrorsEvents)
{
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    storeInUse = true;
    SyncSection section(dependencies());
    // Sent after the section was built, so the label can only match if it follows the status
    // object.
    status.applyEvent(0, true, false, QStringLiteral("disque plein"));
    EXPECT_EQ(section.stateLabel()->text(), status.statusText());
    // The line above would also pass if both texts lacked the reason, so the message itself is
    // looked for.
    EXPECT_TRUE(section.stateLabel()->text().contains(QStringLiteral("disque plein")));
}

// The section must tell a click on the switch from its own setting of the stored value: the click
// that turns it on runs a pass, the refresh does not.
TEST_F(SyncSectionTest, SwitchingOffStartsNothingAndSwitchingOnStartsExactlyOnePass)
{
    SyncSection section(dependencies());
    section.show();
    section.syncSwitch()->click();
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::iCloudSyncEnabled), false);
    EXPECT_FALSE(section.syncNowButton()->isEnabled());
    // Checked before the switch is turned on again, so a pass started by switching off cannot be
    // taken for the one expected next.
    EXPECT_TRUE(events.isEmpty());

    section.syncSwitch()->click();
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::iCloudSyncEnabled), true);
    EXPECT_TRUE(section.syncNowButton()->isEnabled());
    // Comparing the whole list proves both that one pass ran and that no settings exchange came
    // with it, as that would have added "settings".
    EXPECT_EQ(events, QStringList{QStringLiteral("document")});

    // Shown again with the stored value: nothing starts.
    section.rebuild();
    // Rebuilding sets the switch to on from the stored value, and the count shows that this was
    // not taken for a click.
    EXPECT_TRUE(section.syncSwitch()->isChecked());
    EXPECT_EQ(events.size(), 1);
}

TEST_F(SyncSectionTest, TheStateRowsFollowThePassAndTheLastSyncShowsTheTimeOfDayWithSeconds)
{
    SyncSection section(dependencies());
    section.show();
    passChanged(QStringLiteral("Synchronisation en cours…"), std::nullopt);
    EXPECT_EQ(section.stateLabel()->text(), QStringLiteral("Synchronisation en cours…"));
    // With no date to show, the last sync row is hidden. It appears below once passChanged brings
    // one.
    EXPECT_FALSE(section.lastSyncLabel()->isVisibleTo(&section));
    const QDateTime at = QDateTime(QDate(2026, 3, 4), QTime(15, 4, 5));
    passChanged(QStringLiteral("Synchronisé."), at);
    EXPECT_TRUE(section.lastSyncLabel()->isVisibleTo(&section));
    // The expected text comes from the same function and the current locale, so this checks only
    // that the label uses it. The format itself is checked against fixed texts further down.
    EXPECT_EQ(section.lastSyncLabel()->text(), SyncSection::timeOfDay(Localization::locale(), QTime(15, 4, 5)));
    // At most two lines, whatever the message.
    passChanged(QString(400, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("mot ")), at);
    // The message is 400 times "mot ", 1600 characters, far more than two lines hold. The 2 extra
    // pixels leave room for rounding.
    EXPECT_LE(section.stateLabel()->height(), section.stateLabel()->fontMetrics().lineSpacing() * 2 + 2);

    struct Case {
        QLocale locale;
        const char* expected;
    };
    // The same 15:04:05 gives a 12-hour time with its marker in US English and a 24-hour time in
    // French, with seconds in both.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "3:04:05\u202fPM"},
        {QLocale(QLocale::French, QLocale::France), "15:04:05"},
    };
    for (const Case& c : cases) {
        const QString shown = SyncSection::timeOfDay(c.locale, QTime(15, 4, 5));
        // Qt's data may separate the marker with a plain or a narrow space.
        EXPECT_EQ(QString(shown).replace(QChar(0x202f), QLatin1Char(' ')),
                  QString::fromUtf8(c.expected).replace(QChar(0x202f), QLatin1Char(' ')))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("2026")));
    }
}

TEST_F(SyncSectionTest, SyncNowEndsTheSettingsExchangeBeforeTheDocumentPassStarts)
{
    const QString folder = newFolder(QStringLiteral("partage"));
    // The sync folder is set before the click so that the settings exchange has a place to write.
    SettingsSuite::standard().setString(SyncFolder::rootKey, folder);
    CloudSettingsSync::shared().setKeyValueStore(nullptr);
    int didSync = 0;
    QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &notifier,
                     [&didSync](const QString& name, const QVariantMap&) {
                         // NotificationCenter posts everything through one signal, so the name has
                         // to be tested to count only the end of a settings sync.
                         if (name == NotificationCenter::cloudSettingsDidSync)
                             ++didSync;
                     });
    SyncSection::Dependencies deps = dependencies();
    // -1 stands for a pass that never ran. It is told apart from 0, which would mean the pass
    // started before the exchange had posted its end.
    int didSyncWhenThePassStarted = -1;
    // Notes the count at the moment the pass starts. Reading it after the wait would show 1
    // whatever the order had been.
    deps.documentSync.syncNow = [&] {
        didSyncWhenThePassStarted = didSync;
        events << QStringLiteral("document");
    };
    SyncSection section(std::move(deps));
    section.syncNowButton()->click();
    // The window is back before the folder has been touched; the pass follows the exchange.
    EXPECT_EQ(events, QStringList{QStringLiteral("settings")});
    // The wait brings the exchange to its end, and the continuation that starts the document pass
    // has run by the time it returns.
    CloudSettingsSync::shared().waitForPendingPushes();
    EXPECT_EQ(events, (QStringList{QStringLiteral("settings"), QStringLiteral("document")}));
    EXPECT_EQ(didSyncWhenThePassStarted, 1) << "the mirror had posted its end before the pass began";
}

TEST_F(SyncSectionTest, AChosenFolderIsStoredShownAndUsedByTheNextPassAndRetirerForgetsIt)
{
    CloudSettingsSync::shared().setKeyValueStore(nullptr);
    SyncSection section(dependencies());
    section.show();
    EXPECT_FALSE(section.forgetFolderButton()->isEnabled());

    // Cancelled: nothing changes.
    chosenFolder.clear();
    section.chooseFolderButton()->click();
    // The key must be absent, not present with an empty value.
    EXPECT_FALSE(SettingsSuite::standard().contains(SyncFolder::rootKey));

    chosenFolder = newFolder(QStringLiteral("Nextcloud/Tirn"));
    section.chooseFolderButton()->click();
    EXPECT_EQ(SettingsSuite::standard().string(SyncFolder::rootKey), chosenFolder);
    // The setting keeps the path with Qt's forward slashes, and only the label turns them into the
    // platform's own.
    EXPECT_EQ(section.folderLabel()->text(), QDir::toNativeSeparators(chosenFolder));
    EXPECT_TRUE(section.forgetFolderButton()->isEnabled());

    // A mirrored setting changed, then the next pass: its file lands in the chosen folder.
    SharedDefaults::setBoolean(false, SharedDefaultsKey::learningEnabled);
    section.syncNowButton()->click();
    // The click returns before the file is written, so the test must wait here before it opens the
    // file.
    CloudSettingsSync::shared().waitForPendingPushes();
    // Each device writes its settings to a file of its own, named after its device ID, in the kv
    // folder of the sync folder.
    QFile mine(
        QDir(chosenFolder).filePath(QStringLiteral("kv/") + SyncFolderDocuments::deviceID() + QStringLiteral(".json")));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly)) << mine.fileName().toStdString();
    // The raw bytes are searched for the setting's key, so the check does not depend on how the
    // JSON is laid out.
    EXPECT_TRUE(mine.readAll().contains("murmelbrook.learning.enabled"));

    section.forgetFolderButton()->click();
    // Forgetting removes the key altogether, which brings back the state the test began with: the
    // placeholder text and a disabled button.
    EXPECT_FALSE(SettingsSuite::standard().contains(SyncFolder::rootKey));
    EXPECT_EQ(section.folderLabel()->text(), QStringLiteral("Aucun dossier choisi"));
    EXPECT_FALSE(section.forgetFolderButton()->isEnabled());
}

TEST_F(SyncSectionTest, ChoosingOrForgettingTheFolderRunsAPassWhoseStateTheBlockShows)
{
    CloudSettingsSync::shared().setKeyValueStore(nullptr);
    lastMessage = QStringLiteral("Le dossier de synchronisation n'est pas disponible.");
    SyncSection::Dependencies deps = dependencies();
    // The pass reads the sync folder when it runs, and its message depends on the result. The
    // texts expected below therefore show that the folder was stored, or removed, before the pass
    // was started.
    deps.documentSync.syncNow = [this] {
        events << QStringLiteral("document");
        passChanged(SyncFolder::standard().root()
                        ? QStringLiteral("Données envoyées vers le dossier de synchronisation.")
                        : QStringLiteral("Le dossier de synchronisation n'est pas disponible."),
                    QDateTime(QDate(2026, 3, 4), QTime(15, 4, 5)));
    };
    SyncSection section(std::move(deps));
    section.show();
    chosenFolder = newFolder(QStringLiteral("Syncthing/Tirn"));
    section.chooseFolderButton()->click();
    // Only "document" is noted: choosing a folder goes straight to the pass, without the settings
    // exchange that the manual button runs first.
    EXPECT_EQ(events, QStringList{QStringLiteral("document")});
    EXPECT_EQ(section.stateLabel()->text(), QStringLiteral("Données envoyées vers le dossier de synchronisation."));
    section.forgetFolderButton()->click();
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(section.stateLabel()->text(), QStringLiteral("Le dossier de synchronisation n'est pas disponible."));

    // Switched off: the folder is stored, no pass runs.
    section.syncSwitch()->click();
    // chosenFolder still holds the path forgotten above, so finding it stored again comes from
    // this click. The count staying at 2 shows that the switch holds back the pass but not the
    // choice.
    section.chooseFolderButton()->click();
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(SettingsSuite::standard().string(SyncFolder::rootKey), chosenFolder);
}

TEST(AboutSection, TheVersionRowTheReleaseNotesAndACommunityLinkOnlyWhenTheBuildNamesOne)
{
    EXPECT_EQ(LogUploader::appVersion(QStringLiteral("2.4"), QStringLiteral("57")), QStringLiteral("2.4 (57)"));
    // A missing version or build number is each replaced by a question mark, so the row is never
    // blank.
    EXPECT_EQ(LogUploader::appVersion(QString(), QString()), QStringLiteral("? (?)"));

    AboutSection linked(QUrl(QStringLiteral("https://discord.example/invite/tirn")));
    EXPECT_EQ(linked.heading(), QStringLiteral("À propos"));
    EXPECT_TRUE(linked.footer().isEmpty());
    // Compared with the call without arguments, so the test does not depend on the version being
    // built.
    EXPECT_EQ(linked.versionLabel()->text(), LogUploader::appVersion());
    ASSERT_NE(linked.communityLink(), nullptr);
    EXPECT_EQ(linked.communityLink()->text(), QStringLiteral("Rejoindre le Discord"));
    // The recorder has to exist before the click, as it counts only what is emitted after it is
    // connected.
    test::SignalRecorder requested(&linked, &AboutSection::whatsNewRequested);
    linked.whatsNewButton()->click();
    EXPECT_EQ(requested.count(), 1);

    // The braces matter: with round brackets this line would declare a function, not create an
    // object.
    AboutSection unlinked{QUrl()};
    EXPECT_EQ(unlinked.communityLink(), nullptr);
    // Besides the null accessor, the visible texts are searched, so a link drawn without being
    // reported would be noticed.
    EXPECT_FALSE(visibleTexts(unlinked).contains(QStringLiteral("Rejoindre le Discord")));
}

} // namespace tirn

// The power-mode page and its editor over a real store file and the real settings file.
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "model/PromptPreset.h"
#include "platform/GlobalShortcuts.h"
#include "platform/null/NullKeyGrabber.h"
#include "support/TestEnvironment.h"
#include "ui/ModesPageFixture.h"
#include "ui/common/ElidedPickerStyle.h"
#include "ui/common/PromptPresetPicker.h"
#include "ui/common/ShortcutRecorder.h"
#include "ui/modes/InstalledAppChooser.h"
#include "ui/modes/PowerModeEditor.h"
#include "ui/modes/PowerModeView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The two trigger entries hold a table as JSON text, from a site or an application id to a mode id
// as `upper` writes it. The default entry holds one such id, and the auto-send entry a list of
// them.
const QString kURLKey = QStringLiteral("tirn.mac.urlModeTriggers");
const QString kAppKey = QStringLiteral("tirn.mac.modeTriggers");
const QString kDefaultKey = QStringLiteral("tirn.mac.defaultModeID");
const QString kAutoSendKey = QStringLiteral("tirn.mac.autoSendEnter");

class PowerModePageTest : public test::ModesPageFixture {
protected:
    // Declared before `shortcuts`, which is built with a reference to it: members are built in
    // this order and destroyed in the reverse one.
    NullKeyGrabber grabber;
    GlobalShortcuts shortcuts{grabber};

    // The page is reloaded before it is returned, and that reload may prune stored rules. Fill and
    // save the tables before calling this, or the page will not show them.
    std::unique_ptr<PowerModeView> makePowerPage()
    {
        auto page = std::make_unique<PowerModeView>(
            PowerModeView::Collaborators{context.get(), *triggers, models(), shortcuts});
        page->resize(820, 640);
        page->reload();
        return page;
    }

    // A new editor is built on each call, so calling it again for the same mode shows what a
    // person would find on opening the sheet afresh.
    std::unique_ptr<PowerModeEditor> makeEditor(const std::shared_ptr<TranscriptionMode>& mode)
    {
        return std::make_unique<PowerModeEditor>(
            mode, PowerModeEditor::Collaborators{*context, *triggers, models(), shortcuts});
    }

    // A stored table as the settings file holds it.
    static QJsonObject storedTable(const QString& key)
    {
        // A key that is absent gives empty text, which parses to an empty object, so a missing
        // table and an empty one look the same here. Use `contains` where the difference matters.
        return QJsonDocument::fromJson(SettingsSuite::standard().string(key).value_or(QString()).toUtf8()).object();
    }

    static void screenshot(QWidget& widget, const QString& name)
    {
        // The folder is made first because saving an image does not create it. An assertion
        // failing here leaves this helper, not the test that called it.
        QDir().mkpath(test::TestEnvironment::screenshotDir());
        ASSERT_TRUE(widget.grab().toImage().save(QDir(test::TestEnvironment::screenshotDir()).filePath(name)));
    }

    static void press(QWidget* widget, int key, const QString& text = QString())
    {
        // The event goes straight to the widget, whether or not it has the focus. A line edit
        // inserts `text`, not the key code, so a key meant to type a letter must be given both.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &event);
    }

    static QStringList rowTexts(QWidget& page, const char* property)
    {
        // Rows are recognised by a dynamic property, not by their class. Visibility is asked
        // relative to the page, so hidden rows are left out even when the page itself is not on
        // the screen.
        QStringList out;
        for (QWidget* w : page.findChildren<QWidget*>())
            if (w->isVisibleTo(&page) && w->property(property).isValid())
                out.append(w->property(property).toString());
        return out;
    }
};

} // namespace

TEST_F(PowerModePageTest, SitePatternsAreStoredNormalised)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    auto editor = makeEditor(a);
    struct Case {
        QString typed;
        QString stored; // empty: nothing stored, the field keeps its text
    };
    const std::vector<Case> cases = {
        {QStringLiteral("  HTTPS://www.Mail.Example.COM/ "), QStringLiteral("mail.example.com")},
        {QStringLiteral("www.www.x.org//"), QStringLiteral("x.org")},
        {QStringLiteral("https://"), QString()},
        {QStringLiteral("docs.example.com/a/b"), QStringLiteral("docs.example.com/a/b")},
    };
    for (const Case& c : cases) {
        // Taken before each entry, so a refused pattern is checked against the whole table and not
        // just against its own key.
        const QJsonObject before = storedTable(kURLKey);
        editor->urlField()->setText(c.typed);
        // Return in the field adds, even when the button would be disabled.
        press(editor->urlField(), Qt::Key_Return, QStringLiteral("\r"));
        const QJsonObject after = storedTable(kURLKey);
        if (c.stored.isEmpty()) {
            EXPECT_EQ(after, before) << c.typed.toStdString();
            EXPECT_EQ(editor->urlField()->text(), c.typed);
        } else {
            EXPECT_EQ(after.value(c.stored).toString(), upper(a->id)) << c.typed.toStdString();
            // An accepted pattern empties the field for the next one; a refused one, as above,
            // stays there to be corrected.
            EXPECT_TRUE(editor->urlField()->text().isEmpty());
        }
    }
    // Sorted, not in the order of entry: "docs.example.com/a/b" was typed last and comes first.
    EXPECT_EQ(editor->urlRules(),
              (QStringList{QStringLiteral("docs.example.com/a/b"), QStringLiteral("mail.example.com"),
                           QStringLiteral("x.org")}));
    // Return added the site and did not reach the sheet's default button.
    EXPECT_EQ(editor->result(), 0);

    // A pattern of A added for B moves to B.
    auto other = makeEditor(b);
    other->urlField()->setText(QStringLiteral("x.org"));
    other->addURLTrigger();
    // The table is keyed by the pattern, so a site has one mode at a time and adding it elsewhere
    // replaces the owner.
    EXPECT_EQ(storedTable(kURLKey).value(QStringLiteral("x.org")).toString(), upper(b->id));
    EXPECT_EQ(other->urlRules(), QStringList{QStringLiteral("x.org")});
}

TEST_F(PowerModePageTest, OpeningThePagePrunesRulesOfUnknownModesAndTheirDefault)
{
    auto a = addMode(QStringLiteral("A"), 0);
    // A well-formed id that no stored mode has, unlike "not-a-uuid" below, which cannot be read as
    // an id. Both kinds must go.
    const QString gone = upper(QUuid::createUuid());
    triggers->table.insert(QStringLiteral("kept.app"), upper(a->id));
    triggers->table.insert(QStringLiteral("gone.app"), gone);
    triggers->table.insert(QStringLiteral("broken.app"), QStringLiteral("not-a-uuid"));
    triggers->urlTable.insert(QStringLiteral("gone.org"), gone);
    triggers->save();
    // The default points at the same unknown mode. It lives outside the rule tables, so its
    // removal is checked separately.
    SettingsSuite::standard().setString(kDefaultKey, gone);

    auto page = makePowerPage();
    ASSERT_EQ(page->rules().size(), 1u);
    EXPECT_EQ(page->rules()[0].first, QStringLiteral("kept.app"));
    EXPECT_TRUE(page->urlRules().empty());
    EXPECT_FALSE(page->defaultModeID());
    // The pruning reaches the settings file too, not just the page's own lists, and the rule of
    // the living mode comes through it unchanged.
    EXPECT_EQ(storedTable(kAppKey), (QJsonObject{{QStringLiteral("kept.app"), upper(a->id)}}));
    // The key itself is removed, rather than left with an empty value.
    EXPECT_FALSE(SettingsSuite::standard().contains(kDefaultKey));
}

TEST_F(PowerModePageTest, WithNoModeTheSettingsFileIsUntouched)
{
    // The same kind of orphan as in the test above, but with no mode in the store. An empty store
    // may not yet hold the modes these rules belong to, so nothing may be pruned.
    triggers->table.insert(QStringLiteral("gone.app"), upper(QUuid::createUuid()));
    triggers->save();
    SettingsSuite::standard().setString(kDefaultKey, upper(QUuid::createUuid()));
    // The settings are forced out to the file first; a write still pending would change the bytes
    // later and be blamed on the page.
    ASSERT_TRUE(SettingsSuite::standard().synchronize());
    QFile file(AppPaths::standardSettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QDateTime modified = QFileInfo(file).lastModified();

    auto page = makePowerPage();
    // The rule is still listed although its mode is unknown.
    EXPECT_EQ(page->rules().size(), 1u);
    ASSERT_NE(page->defaultPicker(), nullptr);
    // With no mode to offer, the single entry left is the one for no default.
    EXPECT_EQ(page->defaultPicker()->count(), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // A rewrite with the same content would pass the comparison of bytes, but not that of the
    // modification time. The file information is built anew here, so no earlier time is reused.
    EXPECT_EQ(QFileInfo(file).lastModified(), modified);
}

TEST_F(PowerModePageTest, RowsTheirOrderPickersAndTrash)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    // The names are chosen to sort differently from the ids: "alpha mail" belongs to org.zeta.Mail
    // and "Zed" to org.alpha.Editor. "com.gone.App" is given no name, which makes it the
    // uninstalled one.
    frontmost.setName(QStringLiteral("org.zeta.Mail"), QStringLiteral("alpha mail"));
    frontmost.setName(QStringLiteral("org.alpha.Editor"), QStringLiteral("Zed"));
    frontmost.setName(QStringLiteral("org.mid.Chat"), QStringLiteral("Bavard"));
    for (const char* app : {"org.zeta.Mail", "org.alpha.Editor", "org.mid.Chat", "com.gone.App"})
        triggers->table.insert(QString::fromLatin1(app), upper(a->id));
    triggers->urlTable.insert(QStringLiteral("b.org"), upper(b->id));
    triggers->urlTable.insert(QStringLiteral("Z.org"), upper(a->id));
    triggers->urlTable.insert(QStringLiteral("a.org"), upper(a->id));
    triggers->save();

    auto page = makePowerPage();
    QStringList order;
    for (const auto& rule : page->rules())
        order.append(rule.first);
    // By name, ignoring case; the uninstalled one by its id.
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("org.zeta.Mail"), QStringLiteral("org.mid.Chat"),
                           QStringLiteral("com.gone.App"), QStringLiteral("org.alpha.Editor")}));
    QStringList sites;
    for (const auto& rule : page->urlRules())
        sites.append(rule.first);
    // Sites are sorted by character code, unlike the applications: "Z" comes before "a", so
    // "Z.org" leads.
    EXPECT_EQ(sites, (QStringList{QStringLiteral("Z.org"), QStringLiteral("a.org"), QStringLiteral("b.org")}));
    page->show();
    settle();
    // The rows on the screen follow the same order as `rules()`.
    EXPECT_EQ(rowTexts(*page, "bundleID"), order);
    // The uninstalled application: its id on both lines and the dashed symbol.
    QWidget* gone = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (w->property("bundleID").toString() == QStringLiteral("com.gone.App"))
            gone = w;
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->findChild<QLabel*>(QStringLiteral("appName"))->text(), QStringLiteral("com.gone.App"));
    EXPECT_EQ(gone->findChild<QLabel*>(QStringLiteral("appIcon"))->property("symbol").toString(),
              QStringLiteral("app.dashed"));
    screenshot(*page, QStringLiteral("power-mode-page.png"));

    // The row's picker rebinds it.
    QComboBox* picker = gone->findChild<QComboBox*>();
    // Two entries for the two modes: a row's picker has no entry for none, as a rule is taken away
    // by its trash button.
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), QStringLiteral("A"));
    // Setting the index from code does not emit `activated`, which Qt keeps for a choice made by
    // the user, so the signal is emitted by hand.
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    settle();
    EXPECT_EQ(storedTable(kAppKey).value(QStringLiteral("com.gone.App")).toString(), upper(b->id));

    // Its trash removes only the rule.
    for (QWidget* w : page->findChildren<QWidget*>())
        if (w->property("bundleID").toString() == QStringLiteral("org.mid.Chat"))
            w->findChild<QToolButton*>(QStringLiteral("removeRule"))->click();
    settle();
    EXPECT_FALSE(storedTable(kAppKey).contains(QStringLiteral("org.mid.Chat")));
    // Three of the four rules are left, the rebound one among them.
    EXPECT_EQ(storedTable(kAppKey).size(), 3);
    // Both modes are still in the store: removing a rule does not delete the mode it pointed to.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM TranscriptionMode")), QStringLiteral("2"));

    // The default picker: a mode, then "Aucun", which removes the key.
    QComboBox* fallback = page->defaultPicker();
    ASSERT_EQ(fallback->itemText(0), QStringLiteral("Aucun (garder le mode courant)"));
    // Entry 0 is "Aucun", so the modes start at 1 and entry 2 is B.
    fallback->setCurrentIndex(2);
    Q_EMIT fallback->activated(2);
    settle();
    EXPECT_EQ(SettingsSuite::standard().string(kDefaultKey), upper(b->id));
    // The picker is asked of the page again, so the index checked is that of the picker it holds
    // after the change.
    fallback = page->defaultPicker();
    EXPECT_EQ(fallback->currentIndex(), 2);
    fallback->setCurrentIndex(0);
    Q_EMIT fallback->activated(0);
    settle();
    EXPECT_FALSE(SettingsSuite::standard().contains(kDefaultKey));
}

TEST_F(PowerModePageTest, DefaultAndAutoSendStayOffTheRecord)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    // The record has its own send flag, set here so that the end of the test can tell it from the
    // auto-send list kept in the settings.
    a->sendsReturnAfterInsert = true;
    ASSERT_TRUE(context->save());
    // Both stamps are read after the save, so any later write that touches a record would show as
    // a difference.
    const QString stampA = column(a, QStringLiteral("updatedAt"));
    const QString stampB = column(b, QStringLiteral("updatedAt"));

    // The editor is gone at the end of this statement, so the switch must store its change as it
    // is toggled, not when a sheet is closed.
    makeEditor(a)->defaultSwitch()->setChecked(true);
    EXPECT_EQ(SettingsSuite::standard().string(kDefaultKey), upper(a->id));
    {
        auto editor = makeEditor(b);
        EXPECT_FALSE(editor->defaultSwitch()->isChecked());
        // There is one default for the whole program: turning it on for B replaces A, whose switch
        // is then found off.
        editor->defaultSwitch()->setChecked(true);
    }
    EXPECT_EQ(SettingsSuite::standard().string(kDefaultKey), upper(b->id));
    EXPECT_FALSE(makeEditor(a)->defaultSwitch()->isChecked());
    makeEditor(b)->defaultSwitch()->setChecked(false);
    // Turning off the switch of the current default removes the key, leaving no default at all.
    EXPECT_FALSE(SettingsSuite::standard().contains(kDefaultKey));

    auto editor = makeEditor(a);
    editor->autoSendSwitch()->setChecked(true);
    // The list holds mode ids, one for each mode whose switch is on, so several modes can send at
    // once, unlike the default.
    EXPECT_EQ(SettingsSuite::standard().stringArray(kAutoSendKey), QStringList{upper(a->id)});
    EXPECT_TRUE(makeEditor(a)->autoSendSwitch()->isChecked());
    editor->autoSendSwitch()->setChecked(false);
    EXPECT_EQ(SettingsSuite::standard().stringArray(kAutoSendKey), QStringList{});
    EXPECT_EQ(column(a, QStringLiteral("updatedAt")), stampA);
    EXPECT_EQ(column(b, QStringLiteral("updatedAt")), stampB);
    // The record's flag is still set although the switch was last turned off: the two are kept
    // apart.
    EXPECT_EQ(column(a, QStringLiteral("sendsReturnAfterInsert")), QStringLiteral("1"));
}

// The installed applications are offered by the names and icons the menus show: those the
// menus leave out (hidden, not for this desktop, masked by the user's own file), files that
// are no desktop file's or lie outside the applications folders, and this program, are not;
// the filter finds a name without its accents, or by its untranslated form. The one chosen is
// bound by its desktop-file id, and nothing in any file runs.
TEST_F(PowerModePageTest, TheChooserOffersTheMenusApplicationsAndBindsTheOneChosenWithoutRunningIt)
{
    auto a = addMode(QStringLiteral("A"), 0);
    // The program's language decides which name is shown: "fr-CA" has no entry of its own in the
    // files below, so "Name[fr]" is the one expected.
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("fr-CA"));
    const QString user = qEnvironmentVariable("XDG_DATA_HOME");
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    // A name unique to this run, so a file left by another run cannot be mistaken for a command
    // started here.
    const QString marker =
        QDir::tempPath() + QStringLiteral("/power-mode-marker-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The lambda returns nothing because the fatal assertions need a void function; a failure ends
    // this one write, not the test.
    auto write = [](const QString& path, const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Launching any entry that carries this line would create the marker, whose absence is checked
    // at the end.
    const QByteArray exec = "Exec=sh -c 'touch " + marker.toUtf8() + "'\n";
    const QByteArray app = "[Desktop Entry]\nType=Application\n";
    write(system + QStringLiteral("/applications/org.xfce.mousepad.desktop"),
          app + "Name=Mousepad\nIcon=org.xfce.mousepad\n" + exec);
    // The id of a file in a subfolder joins the parts with a dash: "vendor/writer.desktop" becomes
    // "vendor-writer". Its icon name matches no file, to show that a missing icon does not keep an
    // application out.
    write(user + QStringLiteral("/applications/vendor/writer.desktop"),
          app + "Name=Writer\nName[fr]=Rédacteur\nIcon=no-such-icon\n" + exec);
    write(user + QStringLiteral("/applications/tirn.desktop"), app + "Name=Tirn\n" + exec);
    write(user + QStringLiteral("/applications/notes.txt"), app + "Name=Notes\n" + exec);
    write(system + QStringLiteral("/applications/helper.desktop"), app + "Name=Helper\nNoDisplay=true\n" + exec);
    write(system + QStringLiteral("/applications/kde.desktop"), app + "Name=KDE only\nOnlyShowIn=KDE;\n" + exec);
    // A valid application for the whole system, masked by the next file: the user's folder comes
    // first, and an entry there with the same id and "Hidden=true" counts as deleted.
    write(system + QStringLiteral("/applications/mail.desktop"), app + "Name=Mail\n" + exec);
    write(user + QStringLiteral("/applications/mail.desktop"), app + "Hidden=true\n");
    write(QDir::tempPath() + QStringLiteral("/elsewhere-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
              + QStringLiteral(".desktop"),
          app + "Name=Elsewhere\n" + exec);
    // An icon theme is looked up through its index, so the picture saved below would not be found
    // by name without this file.
    write(system + QStringLiteral("/icons/hicolor/index.theme"),
          "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(QDir().mkpath(system + QStringLiteral("/icons/hicolor/48x48/apps")));
    ASSERT_TRUE(picture.save(system + QStringLiteral("/icons/hicolor/48x48/apps/org.xfce.mousepad.png")));

    auto editor = makeEditor(a);
    editor->show();
    editor->pickTriggerApp();
    auto* chooser = editor->findChild<InstalledAppChooser*>();
    ASSERT_NE(chooser, nullptr);
    // Names and icons are awaited separately; checking the icon as soon as the names are in could
    // find it not loaded yet.
    ASSERT_TRUE(test::spinUntil([&] { return chooser->hasApplications() && chooser->hasIcons(); }, 5s));
    // Two of the files written above remain, sorted by the names shown: "Mousepad", then
    // "Rédacteur".
    EXPECT_EQ(chooser->shownIDs(), (QStringList{QStringLiteral("org.xfce.mousepad"), QStringLiteral("vendor-writer")}));
    QListWidget* list = chooser->list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Mousepad"));
    EXPECT_TRUE(list->item(0)->data(InstalledAppChooser::hasIconRole).toBool());
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Rédacteur"));
    // The role tells whether a real icon was found, which the item's own icon would not tell if a
    // substitute were drawn.
    EXPECT_FALSE(list->item(1)->data(InstalledAppChooser::hasIconRole).toBool());

    // "redac" matches "Rédacteur" without its accent, and "WRITER" the untranslated name in any
    // case. "pad mouse" finds "Mousepad" because the words are looked for one by one, in any
    // order. "tirn" matches nothing, as the program itself is left out, and an empty filter brings
    // both back.
    const struct {
        const char* typed;
        QStringList shown;
    } filters[] = {{"redac", {QStringLiteral("vendor-writer")}},
                   {"WRITER", {QStringLiteral("vendor-writer")}},
                   {"pad mouse", {QStringLiteral("org.xfce.mousepad")}},
                   {"tirn", {}},
                   {"", {QStringLiteral("org.xfce.mousepad"), QStringLiteral("vendor-writer")}}};
    for (const auto& f : filters) {
        chooser->filterField()->setText(QString::fromUtf8(f.typed));
        EXPECT_EQ(chooser->shownIDs(), f.shown) << f.typed;
        // With nothing shown there is nothing to choose, so the button follows the list.
        EXPECT_EQ(chooser->chooseButton()->isEnabled(), !f.shown.isEmpty()) << f.typed;
    }

    chooser->filterField()->setText(QStringLiteral("mouse"));
    // Return in the filter field takes the application shown, with no click in the list.
    press(chooser->filterField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(editor->appRules(), QStringList{QStringLiteral("org.xfce.mousepad")});
    EXPECT_EQ(storedTable(kAppKey), (QJsonObject{{QStringLiteral("org.xfce.mousepad"), upper(a->id)}}));
    // The editor is asked first, so the old pointer is not used once the chooser has been deleted.
    EXPECT_TRUE(editor->findChild<InstalledAppChooser*>() == nullptr || !chooser->isVisible());
    settle();
    EXPECT_FALSE(QFile::exists(marker));
}

// Each time it opens, the chooser reads the folders again: an application installed since
// shows; Escape closes it and binds nothing.
TEST_F(PowerModePageTest, TheChooserReadsTheFoldersAnewAndEscapeBindsNothing)
{
    auto a = addMode(QStringLiteral("A"), 0);
    const QString folder = qEnvironmentVariable("XDG_DATA_DIRS") + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto editor = makeEditor(a);
    editor->show();
    // Both rounds use the same editor: the file is written between two openings, so a list kept
    // from the first would miss "Later".
    for (const QStringList& listed : {QStringList{}, QStringList{QStringLiteral("org.example.Later")}}) {
        if (!listed.isEmpty()) {
            QFile f(folder + QStringLiteral("/org.example.Later.desktop"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Desktop Entry]\nType=Application\nName=Later\n");
        }
        editor->pickTriggerApp();
        // The guarded pointer turns null when the chooser is destroyed. Waiting for that also
        // makes sure the second round finds the new chooser and not the old one.
        QPointer<InstalledAppChooser> chooser = editor->findChild<InstalledAppChooser*>();
        ASSERT_NE(chooser, nullptr);
        // This becomes true once the folders have been read, even with nothing in them, as in the
        // first round.
        ASSERT_TRUE(test::spinUntil([&] { return chooser->hasApplications(); }, 5s));
        EXPECT_EQ(chooser->shownIDs(), listed);
        press(chooser->filterField(), Qt::Key_Escape);
        ASSERT_TRUE(test::spinUntil([&] { return chooser.isNull(); }, 5s));
    }
    EXPECT_TRUE(editor->appRules().isEmpty());
    EXPECT_TRUE(storedTable(kAppKey).isEmpty());
}

TEST_F(PowerModePageTest, AddingAPowerModeOpensTheSheetAndClosingItAddsNoRow)
{
    addMode(QStringLiteral("A"), 0);
    // Order 3 leaves a gap on purpose: the new mode must take 4, one past the highest order, and
    // not 2, the number of modes.
    addMode(QStringLiteral("B"), 3);
    auto page = makePowerPage();
    page->show();
    page->findChild<QPushButton*>(QStringLiteral("addPowerModeButton"))->click();
    // The mode is already in the store while its sheet is open, stamped with this device. The
    // columns of a row come back joined by "|".
    EXPECT_EQ(sql(QStringLiteral(
                  "SELECT sortOrder, lastEditedDeviceID FROM TranscriptionMode WHERE name = 'Nouveau Power Mode'")),
              QStringLiteral("4|") + QString::fromLatin1(deviceID));
    ASSERT_NE(page->editor(), nullptr);
    PowerModeEditor* editor = page->editor();
    EXPECT_EQ(editor->mode()->name, QStringLiteral("Nouveau Power Mode"));
    // The shortcut's name carries the mode's id, so it stays with the mode when that is renamed.
    EXPECT_EQ(editor->shortcutRecorder()->name(), QStringLiteral("powerMode-") + upper(editor->mode()->id));
    EXPECT_TRUE(editor->appRules().isEmpty());
    EXPECT_TRUE(editor->urlRules().isEmpty());
    editor->enhancementSwitch()->setChecked(true);
    settle();
    screenshot(*editor, QStringLiteral("power-mode-editor.png"));
    editor->findChild<QToolButton*>(QStringLiteral("closeButton"))->click();
    settle();
    // The page no longer holds an editor once the sheet is closed.
    EXPECT_EQ(page->editor(), nullptr);
    // The page lists rules, not modes: a new mode with no application and no site adds no row, and
    // the empty message stays.
    EXPECT_TRUE(page->rules().empty());
    EXPECT_TRUE(page->urlRules().empty());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("emptyTitle")) != nullptr);
}

TEST_F(PowerModePageTest, TheNameIsStampedAndTheEnhancementHidesThePromptOnly)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto preset = std::make_shared<PromptPreset>();
    preset->name = QStringLiteral("Formel");
    preset->emoji = QStringLiteral("  ✉️");
    context->insert(preset);
    ASSERT_TRUE(context->save());
    a->promptPresetID = preset->id;
    a->enableAIEnhancement = true;
    ASSERT_TRUE(context->save());
    auto editor = makeEditor(a);
    // A widget counts as visible only when its parents are shown, so without this the first check
    // below would fail whatever the switch says.
    editor->show();
    EXPECT_TRUE(editor->promptPicker()->isVisible());
    editor->enhancementSwitch()->setChecked(false);
    EXPECT_FALSE(editor->promptPicker()->isVisible());
    // Turning the enhancement off hides the picker and leaves the chosen prompt in the record,
    // which is why it is found again when the switch goes back on.
    EXPECT_EQ(column(a, QStringLiteral("promptPresetID")), upper(preset->id));
    editor->enhancementSwitch()->setChecked(true);
    EXPECT_EQ(editor->promptPicker()->currentData().toUuid(), preset->id);

    // The cursor goes to the end with nothing selected, so the letter is added to "A" instead of
    // replacing it.
    editor->nameField()->end(false);
    press(editor->nameField(), Qt::Key_X, QStringLiteral("x"));
    // The name reaches the store at the key press itself, with no Return and no loss of focus.
    EXPECT_EQ(column(a, QStringLiteral("name")), QStringLiteral("Ax"));
    editor->nameField()->selectAll();
    press(editor->nameField(), Qt::Key_Backspace);
    // An emptied name is stored as it is, with no earlier or default name put back.
    EXPECT_EQ(column(a, QStringLiteral("name")), QString());
    EXPECT_EQ(column(a, QStringLiteral("lastEditedDeviceID")), QString::fromLatin1(deviceID));
}

} // namespace tirn

namespace tirn {

TEST_F(PowerModePageTest, TheRunningAppsMenuOffersOthersAndBindsByIdMovingItFromAnotherMode)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    // Three cases: an application with a name of its own, this program, which must not be offered,
    // and one whose name is just its id.
    frontmost.setRunning({{QStringLiteral("org.example.Mail"), QStringLiteral("Courrier"), 10, false},
                          {QStringLiteral("tirn"), QStringLiteral("Tirn"), 11, true},
                          {QStringLiteral("org.example.Chat"), QStringLiteral("org.example.Chat"), 12, false}});
    triggers->table.insert(QStringLiteral("org.example.Chat"), upper(b->id));
    triggers->save();
    auto editor = makeEditor(a);
    // The menu fills when it is about to show. Emitting the signal by hand starts that without
    // opening a popup, and the list of applications comes in later.
    Q_EMIT editor->appsMenu()->aboutToShow();
    ASSERT_TRUE(test::spinUntil([&] { return !editor->runningApps().isEmpty(); }, 5s));
    QStringList offered;
    QAction* chat = nullptr;
    // Entries for applications carry their id as data; those without any, such as the one that
    // opens the chooser, are passed over.
    for (QAction* action : editor->appsMenu()->actions()) {
        if (action->data().toString().isEmpty())
            continue;
        offered.append(action->text());
        if (action->data().toString() == QStringLiteral("org.example.Chat"))
            chat = action;
    }
    // The application bound to B is offered in A's menu all the same, since picking it is how it
    // is moved.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Courrier"), QStringLiteral("org.example.Chat")}));
    const QString pick = editor->appsMenu()->actions().last()->text();
    EXPECT_EQ(pick, QStringLiteral("Choisir parmi les applications installées…"));
    // The program's own words show whole, however long.
    EXPECT_EQ(ElidedPickerStyle::shownMenuText(pick, editor->appsMenu()), pick);
    ASSERT_NE(chat, nullptr);
    chat->trigger();
    EXPECT_EQ(editor->appRules(), QStringList{QStringLiteral("org.example.Chat")});
    EXPECT_EQ(storedTable(kAppKey).value(QStringLiteral("org.example.Chat")).toString(), upper(a->id));
    // A new editor for B no longer lists the application: it was moved, not shared.
    EXPECT_TRUE(makeEditor(b)->appRules().isEmpty());
}

} // namespace tirn

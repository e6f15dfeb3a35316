/*
 * Tests the rules that pick a mode when an application comes to the front or a dictation starts.
 * NullFrontmostApplication plays the platform: a test sets the front application and tab address
 * or announces an activation, and the fixture collects in fired the ids passed to onTrigger.
 * Application rules sit in table and site rules in urlTable, both mapping to mode ids as
 * upper-case text. Activations and address lookups finish in queued tasks, so settle() has to run
 * before their effect is read. Rules, default mode and the power mode switch are kept in the
 * standard settings, so a second AppModeTriggers shows what was really stored.
 */
#include "dictation/AppModeTriggers.h"

#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "platform/null/NullFrontmostApplication.h"
#include "support/Await.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QUuid kModeA = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
// Lower case with letters in every group, so that the upper-casing done by modeIDString() shows;
// kModeA has only digits and would read the same either way.
const QUuid kModeB = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
const QUuid kModeC = QUuid::fromString(QStringLiteral("0f0f0f0f-0000-4000-8000-000000000001"));

// The id fills the first two fields, and a null QString makes a window that names no class. With
// own set, the application counts as this program itself, which the triggers pass over.
RunningApplication app(const QString& id, bool own = false)
{
    return RunningApplication{id, id, 4242, own};
}

// Writes one raw entry into the standard settings file, as another version might have.
void writeRawSetting(const QString& key, const QByteArray& json)
{
    const QString path = AppPaths::standardSettingsFile();
    AppPaths::ensureDir(AppPaths::appConfigDir());
    // Settings still held in memory have to reach the file first: the code below reads the whole
    // file, changes one key and writes everything back, so an entry not yet on disk would be
    // missing from the result.
    ASSERT_TRUE(SettingsSuite::synchronizeAll());
    QJsonObject o;
    QFile f(path);
    // A missing file is no error: o stays empty and the new file holds this one key.
    if (f.open(QIODevice::ReadOnly)) {
        o = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
    }
    // Only a JSON object gets through; object() turns any other shape, or text that does not
    // parse, into an empty object.
    o.insert(key, QJsonDocument::fromJson(json).object());
    // Works only because f was closed after reading, as an open QFile refuses a second open(). The
    // destructor closes the file, so its content is complete once the function returns.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
}

class AppModeTriggersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        triggers.onTrigger = [this](const QUuid& id) { fired.append(id); };
    }

    // Lets queued activation tasks run.
    void settle() { test::spinFor(30ms); }

    NullFrontmostApplication frontmost;
    // Takes frontmost at construction, so it has to be declared after it; members are destroyed in
    // reverse order, so frontmost also outlives it.
    AppModeTriggers triggers{frontmost};
    QList<QUuid> fired;
};

} // namespace

TEST(AppModeTriggersNormalization, PatternsAndAddressesNormalise)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  https://www.Example.com/Path/ \n", "example.com/path"},
        {"HTTP://www.example.com//", "example.com/"},
        {"https://http://x.org", "x.org"},
        {"http://https://x.org", "https://x.org"},
        {"www.www.site.ca/", "www.site.ca"},
        {"mail.google.com", "mail.google.com"},
        {"https://", ""},
        {"   ", ""},
        {"/", ""},
        {"ÉCOLE.fr/", "école.fr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppModeTriggers::normalizeURLPattern(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(AppModeTriggersNormalization, ModeIdentifiersAreCanonicalUpperCase)
{
    // QUuid::toString() gives lower case in braces by default, so the stored form differs from
    // Qt's own.
    EXPECT_EQ(AppModeTriggers::modeIDString(kModeB), QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    EXPECT_EQ(AppModeTriggers::parseModeID(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")), kModeB);
    // QUuid::fromString() accepts braces, so parseModeID() has to be stricter than Qt: only the
    // bare form counts as an identifier.
    EXPECT_FALSE(AppModeTriggers::parseModeID(QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}")));
    EXPECT_FALSE(AppModeTriggers::parseModeID(QStringLiteral("pas un identifiant")));
    EXPECT_FALSE(AppModeTriggers::parseModeID(QString()));
}

TEST_F(AppModeTriggersTest, SetURLTriggerStoresTheNormalisedPatternOrNothing)
{
    // This normalises to an empty pattern, which every address would contain, so neither the table
    // nor the settings may take it.
    triggers.setURLTrigger(QStringLiteral("https://"), kModeA);
    EXPECT_TRUE(triggers.urlTable.isEmpty());
    EXPECT_FALSE(SettingsSuite::standard().contains(QStringLiteral("tirn.mac.urlModeTriggers")));

    triggers.setURLTrigger(QStringLiteral("  HTTP://www.GitHub.com/Org// "), kModeA);
    EXPECT_EQ(triggers.urlTable.keys(), QStringList{QStringLiteral("github.com/org/")});
    // Another spelling of the same pattern gives the same key, so kModeB replaces kModeA and no
    // second rule appears.
    triggers.setURLTrigger(QStringLiteral("https://github.com/org//"), kModeB);
    EXPECT_EQ(triggers.urlPatterns(kModeB), QStringList{QStringLiteral("github.com/org/")});
    EXPECT_TRUE(triggers.urlPatterns(kModeA).isEmpty());
    // The test has not called save(), so finding the rule in a new instance shows that
    // setURLTrigger() stores by itself.
    EXPECT_EQ(AppModeTriggers(frontmost).urlTable,
              (QMap<QString, QString>{{QStringLiteral("github.com/org/"), AppModeTriggers::modeIDString(kModeB)}}));
}

TEST_F(AppModeTriggersTest, RulesSurviveARestartAndBadStoredShapesLoadEmpty)
{
    // Writing to the members directly changes memory only; the settings get the rules at save().
    triggers.table.insert(QStringLiteral("org.gnome.gedit"), AppModeTriggers::modeIDString(kModeA));
    triggers.table.insert(QStringLiteral("firefox"), AppModeTriggers::modeIDString(kModeA));
    triggers.urlTable.insert(QStringLiteral("docs.example.com"), AppModeTriggers::modeIDString(kModeB));
    triggers.autoSendModeIDs.insert(AppModeTriggers::modeIDString(kModeB));
    triggers.save();

    AppModeTriggers reloaded(frontmost);
    EXPECT_EQ(reloaded.table, triggers.table);
    EXPECT_EQ(reloaded.urlTable, triggers.urlTable);
    EXPECT_EQ(reloaded.autoSendModeIDs, triggers.autoSendModeIDs);
    // The ids come back in key order: "firefox" is first although it was inserted second.
    EXPECT_EQ(reloaded.bundleIDs(kModeA), (QStringList{QStringLiteral("firefox"), QStringLiteral("org.gnome.gedit")}));
    EXPECT_TRUE(reloaded.sendsReturnAfterInsert(kModeB));
    EXPECT_FALSE(reloaded.sendsReturnAfterInsert(kModeA));

    // One value that is not text empties the whole table; a list with a number is no list.
    SettingsSuite::standard().setString(
        QStringLiteral("tirn.mac.modeTriggers"),
        QStringLiteral(R"({"org.gnome.gedit":"11111111-2222-3333-4444-555555555555","x":3})"));
    // A list that mixes text and a number has to be put into the file by hand. The string set just
    // above goes to disk in the synchronisation this helper starts with, so the next instance
    // meets both damaged entries.
    writeRawSetting(QStringLiteral("tirn.mac.autoSendEnter"), R"({"type":"array","value":["A",1]})");
    AppModeTriggers damaged(frontmost);
    EXPECT_TRUE(damaged.table.isEmpty());
    EXPECT_TRUE(damaged.autoSendModeIDs.isEmpty());
    // Each entry is judged alone, so the intact site rules still load beside the two damaged ones.
    EXPECT_EQ(damaged.urlTable, triggers.urlTable);
}

TEST_F(AppModeTriggersTest, ActivationAppliesTheApplicationRuleOrTheDefault)
{
    triggers.table.insert(QStringLiteral("org.gnome.gedit"), AppModeTriggers::modeIDString(kModeA));
    triggers.table.insert(QStringLiteral("broken"), QStringLiteral("not-a-uuid"));
    triggers.startObserving();
    // A second start must not subscribe twice, or the single activation below would fire kModeA
    // twice.
    triggers.startObserving();

    frontmost.activate(app(QStringLiteral("org.gnome.gedit")));
    settle();
    EXPECT_EQ(fired, QList<QUuid>{kModeA});

    // No rule and no default: nothing. With a default: the default, at every activation.
    frontmost.activate(app(QStringLiteral("org.kde.kate")));
    settle();
    EXPECT_EQ(fired, QList<QUuid>{kModeA});
    // Static and kept in the settings: the running instance picks up the new default at the next
    // activation without being told.
    AppModeTriggers::setDefaultModeID(kModeC);
    frontmost.activate(app(QStringLiteral("org.kde.kate")));
    frontmost.activate(app(QStringLiteral("broken")));
    settle();
    // A rule whose value is no identifier counts as no rule, so "broken" falls back to the default
    // just as the application without a rule does.
    EXPECT_EQ(fired, (QList<QUuid>{kModeA, kModeC, kModeC}));

    // This application itself, or a window naming no class, changes nothing.
    fired.clear();
    // The default set above is still in force, so silence here comes from the own flag and the
    // empty id, not from a lack of something to apply.
    frontmost.activate(app(QStringLiteral("tirn"), true));
    frontmost.activate(app(QString()));
    settle();
    EXPECT_TRUE(fired.isEmpty());

    // The same application again fires again.
    frontmost.activate(app(QStringLiteral("org.gnome.gedit")));
    frontmost.activate(app(QStringLiteral("org.gnome.gedit")));
    settle();
    EXPECT_EQ(fired, (QList<QUuid>{kModeA, kModeA}));
}

TEST_F(AppModeTriggersTest, PowerModeOffChangesNothing)
{
    EXPECT_TRUE(AppModeTriggers::powerModeEnabled());
    SettingsSuite::standard().setString(QStringLiteral("tirn.mac.powerModeEnabled"), QStringLiteral("no"));
    EXPECT_TRUE(AppModeTriggers::powerModeEnabled()); // not a Boolean: on
    SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.powerModeEnabled"), false);
    EXPECT_FALSE(AppModeTriggers::powerModeEnabled());

    // An application rule, a site rule and a default are all in place, so each path would have
    // something to fire if the switch were ignored.
    triggers.table.insert(QStringLiteral("firefox"), AppModeTriggers::modeIDString(kModeA));
    triggers.urlTable.insert(QStringLiteral("example.com"), AppModeTriggers::modeIDString(kModeB));
    AppModeTriggers::setDefaultModeID(kModeC);
    triggers.startObserving();
    frontmost.setTabAddress(QStringLiteral("https://example.com/"));
    frontmost.activate(app(QStringLiteral("firefox")));
    frontmost.activate(app(QStringLiteral("org.kde.kate")));
    // The activations above go through the observer; this is the other way in, the direct call
    // made when a dictation starts. The request count shows that the browser is not even asked for
    // its address.
    frontmost.setFront(app(QStringLiteral("firefox")));
    triggers.applyForFrontmostApp();
    settle();
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_EQ(frontmost.tabAddressRequests(), 0);
}

TEST_F(AppModeTriggersTest, DictationStartInABrowserAppliesTheSiteRuleAfterTheApplicationRule)
{
    triggers.table.insert(QStringLiteral("firefox"), AppModeTriggers::modeIDString(kModeA));
    triggers.setURLTrigger(QStringLiteral("example.com/docs"), kModeB);
    triggers.setURLTrigger(QStringLiteral("mail.example.com/docs"), kModeC);
    frontmost.setFront(app(QStringLiteral("firefox")));

    // Normalised like a pattern, this is "example.com/docs". It contains the pattern of kModeB but
    // not the longer "mail.example.com/docs" of kModeC.
    frontmost.setTabAddress(QStringLiteral("HTTPS://WWW.Example.com/Docs/"));
    triggers.applyForFrontmostApp();
    EXPECT_EQ(fired, QList<QUuid>{kModeA}); // the application rule at once, the site rule later
    settle();
    EXPECT_EQ(fired, (QList<QUuid>{kModeA, kModeB}));

    // A pattern matches any address containing it; the longest contained pattern wins.
    const struct {
        const char* address;
        std::optional<QUuid> mode;
    } cases[] = {
        {"https://sub.example.com/docs/page", kModeB},
        {"https://mail.example.com/docs/inbox", kModeC},
        {"https://example.com/blog", std::nullopt},
        {"", std::nullopt},
    };
    // "mail.example.com/docs/inbox" contains both patterns, and the one of 21 characters beats the
    // one of 16, so kModeC wins. The "sub." address contains only the shorter one, and "/blog"
    // neither.
    for (const auto& c : cases)
        EXPECT_EQ(triggers.modeIDForAddress(QString::fromUtf8(c.address)), c.mode) << c.address;

    // No address: the application rule stands.
    fired.clear();
    frontmost.setTabAddress(std::nullopt);
    triggers.applyForFrontmostApp();
    settle();
    EXPECT_EQ(fired, QList<QUuid>{kModeA});
}

TEST_F(AppModeTriggersTest, NoAddressIsAskedWithoutSiteRulesOrOutsideBrowsers)
{
    // A browser with an application rule but an empty urlTable: an address could not change the
    // outcome, so none is requested.
    triggers.table.insert(QStringLiteral("google-chrome"), AppModeTriggers::modeIDString(kModeA));
    triggers.table.insert(QStringLiteral("org.gnome.gedit"), AppModeTriggers::modeIDString(kModeB));
    frontmost.setTabAddress(QStringLiteral("https://example.com"));
    frontmost.setFront(app(QStringLiteral("google-chrome")));
    triggers.applyForFrontmostApp();
    settle();
    EXPECT_EQ(frontmost.tabAddressRequests(), 0);

    // Now a site rule exists, but the application in front is no browser, so the count must stay
    // at 0.
    triggers.setURLTrigger(QStringLiteral("example.com"), kModeC);
    frontmost.setFront(app(QStringLiteral("org.gnome.gedit")));
    triggers.applyForFrontmostApp();
    settle();
    EXPECT_EQ(frontmost.tabAddressRequests(), 0);
    EXPECT_EQ(fired, (QList<QUuid>{kModeA, kModeB}));

    // This application in front, or nothing in front: nothing at all.
    fired.clear();
    // This id is a browser with an application rule, and a site rule matches the tab, so only the
    // own flag can stop it.
    frontmost.setFront(app(QStringLiteral("google-chrome"), true));
    triggers.applyForFrontmostApp();
    frontmost.setFront(std::nullopt);
    triggers.applyForFrontmostApp();
    settle();
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_EQ(frontmost.tabAddressRequests(), 0);
}

TEST_F(AppModeTriggersTest, AssigningAnApplicationToAnotherModeLeavesOnlyThatMode)
{
    triggers.table.insert(QStringLiteral("org.gnome.gedit"), AppModeTriggers::modeIDString(kModeA));
    // Inserting under an existing key replaces the value, which is what limits an application to
    // one mode; a mode may still have several applications.
    triggers.table.insert(QStringLiteral("org.gnome.gedit"), AppModeTriggers::modeIDString(kModeB));
    EXPECT_TRUE(triggers.bundleIDs(kModeA).isEmpty());
    EXPECT_EQ(triggers.bundleIDs(kModeB), QStringList{QStringLiteral("org.gnome.gedit")});
    EXPECT_EQ(triggers.modeIDForBundleID(QStringLiteral("org.gnome.gedit")), kModeB);
}

TEST_F(AppModeTriggersTest, RemovingAndPruningModes)
{
    const QString a = AppModeTriggers::modeIDString(kModeA);
    const QString b = AppModeTriggers::modeIDString(kModeB);
    triggers.table = {{QStringLiteral("gedit"), a}, {QStringLiteral("kate"), b}};
    triggers.urlTable = {{QStringLiteral("a.com"), a}, {QStringLiteral("b.com"), b}};
    triggers.autoSendModeIDs = {a, b};
    triggers.save();
    AppModeTriggers::setDefaultModeID(kModeA);

    // An empty list prunes nothing. Taken literally, as no mode existing, it would wipe the rules
    // and the default.
    triggers.pruneDeletedModes({});
    EXPECT_EQ(triggers.table.size(), 2);
    EXPECT_EQ(AppModeTriggers::defaultModeID(), kModeA);

    // Reaches all four places that can name a mode: both tables, the send list and the default,
    // which was kModeA. It also stores the result, as the fresh instance below shows.
    triggers.removeMode(kModeA);
    EXPECT_EQ(triggers.table.keys(), QStringList{QStringLiteral("kate")});
    EXPECT_EQ(triggers.urlTable.keys(), QStringList{QStringLiteral("b.com")});
    EXPECT_EQ(triggers.autoSendModeIDs, QSet<QString>{b});
    EXPECT_FALSE(AppModeTriggers::defaultModeID());
    EXPECT_EQ(AppModeTriggers(frontmost).table, triggers.table);

    AppModeTriggers::setDefaultModeID(kModeB);
    // The argument lists the modes that still exist, not those to delete. kModeB is missing from
    // it, so its rules and its role as default go.
    triggers.pruneDeletedModes({kModeC});
    EXPECT_TRUE(triggers.table.isEmpty() && triggers.urlTable.isEmpty() && triggers.autoSendModeIDs.isEmpty());
    EXPECT_FALSE(AppModeTriggers::defaultModeID());
    EXPECT_TRUE(AppModeTriggers(frontmost).urlTable.isEmpty());
}

TEST_F(AppModeTriggersTest, DefaultModeReadsOnlyAnIdentifier)
{
    EXPECT_FALSE(AppModeTriggers::defaultModeID());
    // Text that is no identifier reads as no default, the same as a missing entry.
    SettingsSuite::standard().setString(QStringLiteral("tirn.mac.defaultModeID"), QStringLiteral("nope"));
    EXPECT_FALSE(AppModeTriggers::defaultModeID());
    AppModeTriggers::setDefaultModeID(kModeB);
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("tirn.mac.defaultModeID")),
              QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    // Clearing removes the key itself, so no empty text is left behind.
    AppModeTriggers::setDefaultModeID(std::nullopt);
    EXPECT_FALSE(SettingsSuite::standard().contains(QStringLiteral("tirn.mac.defaultModeID")));
}

TEST_F(AppModeTriggersTest, RunningApplicationsNamesAndIconsComeFromThePlatform)
{
    frontmost.setRunning({app(QStringLiteral("org.gnome.gedit"))});
    frontmost.setName(QStringLiteral("org.gnome.gedit"), QStringLiteral("Éditeur de texte"));
    frontmost.setIcon(QStringLiteral("org.gnome.gedit"), QStringLiteral("org.gnome.gedit"));
    const auto running = test::await(triggers.runningApps());
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(triggers.displayName(QStringLiteral("org.gnome.gedit")), QStringLiteral("Éditeur de texte"));
    // Without a name from the platform the id itself is shown, so the result is not empty for an
    // application that is not running.
    EXPECT_EQ(triggers.displayName(QStringLiteral("inconnu")), QStringLiteral("inconnu"));
    EXPECT_EQ(triggers.appIcon(QStringLiteral("org.gnome.gedit")), QStringLiteral("org.gnome.gedit"));
}

} // namespace tirn

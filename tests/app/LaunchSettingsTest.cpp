// What the launcher reads before the program is loaded is what the program itself reads: the
// profile's lock file, the settings file, and each dictation shortcut's combination, whatever the
// user chose, among the other settings a real settings file holds.
#include "launcher/LaunchSettings.h"

#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/PrimaryShortcutHandler.h"
#include "platform/GlobalShortcuts.h"
#include "platform/ProfileLock.h"
#include "platform/null/NullKeyGrabber.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// The user's choice for a dictation shortcut; nothing stored when absent.
struct ShortcutChoice {
    // Becomes the last part of the test's name through the lambda at the end of
    // `INSTANTIATE_TEST_SUITE_P`, so GoogleTest needs it unique there and made of letters, digits
    // and underscores only.
    const char* name;
    // Tested below for presence, not content: an absent value writes no key at all, while an empty
    // text is written like any other.
    std::optional<const char*> toggle;
    std::optional<const char*> pushToTalk;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ShortcutChoice`; a failure then shows the choice's name instead of raw bytes.
void PrintTo(const ShortcutChoice& choice, std::ostream* os)
{
    *os << choice.name;
}

// Turns the launcher's entry into the program's own type so that the two can be compared. No entry
// under `name` gives nullopt, which equals a program shortcut that has no combination: a shortcut
// turned off passes when the launcher leaves it out.
std::optional<KeyCombination> launchersChoice(const std::vector<X11EarlyKeyGrab::Wanted>& wanted, const QString& name)
{
    for (const X11EarlyKeyGrab::Wanted& one : wanted)
        if (QString::fromStdString(one.id) == name)
            return KeyCombination{one.combination.keysym, one.combination.modifiers};
    return std::nullopt;
}

} // namespace

TEST(LaunchSettingsTest, TheLauncherLooksWhereTheProgramKeepsItsProfileAndSettings)
{
    // Both sides are cleaned because they are built separately: a doubled slash or a "." is no
    // difference. Only the text of the paths is compared, so neither file has to exist.
    EXPECT_EQ(QDir::cleanPath(QString::fromStdString(LaunchSettings::profileLockFile())),
              QDir::cleanPath(QDir(AppPaths::appSupportDir()).filePath(QLatin1String(ProfileLock::fileName))));
    EXPECT_EQ(QDir::cleanPath(QString::fromStdString(LaunchSettings::settingsFile())),
              QDir::cleanPath(AppPaths::standardSettingsFile()));
}

class LaunchShortcutsTest : public ::testing::TestWithParam<ShortcutChoice> {};

TEST_P(LaunchShortcutsTest, TheLauncherGrabsTheCombinationsTheProgramGrabs)
{
    const ShortcutChoice& choice = GetParam();
    const SettingsSuite settings = SettingsSuite::standard();
    // What else a settings file holds, around the shortcuts.
    settings.setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
    // The second element holds an opening brace and a quote inside a text: a reader that counted
    // braces without following strings would lose its place here.
    settings.setStringArray(QStringLiteral("tirn.test.list"), QStringList{QStringLiteral("a"), QStringLiteral("{\"")});
    // The length is given because the bytes start with a zero, where a plain C string would end.
    settings.setData(QStringLiteral("tirn.test.data"), QByteArray("\x00\x01", 2));
    // The key itself needs escaping, and the value holds the words "tirn.shortcut.", so a plain
    // search of the file for that prefix would stop in the wrong place.
    settings.setString(QStringLiteral("tirn.test.\"quoted\"\\"), QStringLiteral("é\n\U0001F600 tirn.shortcut."));
    settings.setReal(QStringLiteral("tirn.test.number"), -1.5e-3);
    if (choice.toggle)
        settings.setString(GlobalShortcuts::settingsKey(DictationShortcuts::toggleDictation),
                           QString::fromUtf8(*choice.toggle));
    if (choice.pushToTalk)
        settings.setString(GlobalShortcuts::settingsKey(DictationShortcuts::pushToTalk),
                           QString::fromUtf8(*choice.pushToTalk));
    // The choices must be in the file before `LaunchSettings` reads it; a failed write ends the
    // test here rather than showing up as two combinations that differ.
    ASSERT_TRUE(SettingsSuite::synchronizeAll());

    NullKeyGrabber grabber;
    GlobalShortcuts shortcuts(grabber);
    PrimaryShortcutHandler handler(AppModeTriggers::shared(), grabber);
    // Not called afterwards: it is built over `shortcuts` so that the combinations read in the
    // loop are those of a program with its dictation shortcuts in place.
    const DictationShortcuts program(shortcuts, handler);
    const std::vector<X11EarlyKeyGrab::Wanted> launcher = LaunchSettings::dictationShortcuts();
    for (const QString& name : {DictationShortcuts::toggleDictation, DictationShortcuts::pushToTalk}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(launchersChoice(launcher, name), shortcuts.combination(name));
    }
}

// No expected combination is written here: the program's answer is the reference. The last choice
// pairs a toggle that names no real key with a good push-to-talk, so one bad entry must not change
// how the other is read.
INSTANTIATE_TEST_SUITE_P(Choices, LaunchShortcutsTest,
                         ::testing::Values(ShortcutChoice{"nothingChosen", std::nullopt, std::nullopt},
                                           ShortcutChoice{"aToggleOfTheUsers", "Ctrl+Shift+F5", std::nullopt},
                                           ShortcutChoice{"theToggleTurnedOff", "", std::nullopt},
                                           ShortcutChoice{"aPushToTalk", std::nullopt, "Super+Space"},
                                           ShortcutChoice{"anUnreadableToggle", "Super+Nothing", "F8"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchSettingsTest, OnlyATextKeptWholeInAWholeFileIsRead)
{
    const struct {
        const char* file;
        std::optional<std::string> read;
    } cases[] = {
        {R"({"k":{"type":"string","value":"a\u00e9\ud83d\ude00\/"}})", "a\xc3\xa9\xf0\x9f\x98\x80/"},
        {R"( { "x" : [1, {"k": 2}, "}"], "k" : { "value" : "v", "type" : "string" } } )", "v"},
        {R"({"k":{"type":"string","value":"first"},"k":{"type":"string","value":"last"}})", "last"},
        {R"({"k":{"type":"string","value":"text"},"k":{"type":"int","value":1}})", std::nullopt},
        {R"({"k":{"type":"int","value":1}})", std::nullopt},
        {R"({"k":"bare"})", std::nullopt},
        {R"({"k":{"type":"string","value":"cut"})", std::nullopt},
        {R"({"k":{"type":"string","value":"v"}} trailing)", std::nullopt},
        {R"({"k":{"type":"string","value":"v"},"n":01x})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(LaunchSettings::settingText(c.file, "k"), c.read);
    }
}

} // namespace tirn

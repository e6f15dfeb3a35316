/*
 * Checks that the desktop entry which starts the program at login is written, read and switched
 * off as a session would treat it. The helpers parse entry text with GLib rather than with the
 * code under test, then undo its layers of escaping to get back the program path. Two tests work
 * on text alone; the other two go through real files in the user's and the system's autostart
 * folders. Those two share the path given by `entryPath()`, so each puts the files into the state
 * it needs before it checks `isEnabled()`.
 */
#include "platform/LaunchAtLogin.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

#include <glib.h>
#include <gtest/gtest.h>

namespace tirn {

namespace {

// `unique_ptr` skips its deleter for a null pointer, so an empty `KeyFile` never reaches
// `g_key_file_unref`.
struct KeyFileDrop {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDrop>;

// Gives null when GLib cannot parse the text, and the half-filled key file is freed by its holder
// on the way out. GLib's error is not asked for, so callers assert on the result before they pass
// it on.
KeyFile loadEntry(const QByteArray& text)
{
    KeyFile keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), text.constData(), gsize(text.size()), G_KEY_FILE_NONE, nullptr))
        return nullptr;
    return keys;
}

// GLib undoes the key file's own escapes here, such as `\n` or `\\`, which is the first layer to
// come off an Exec value. A missing key gives a null pointer, which becomes a null QString and
// compares equal to an empty one; `g_free` accepts null too. So a key missing from two entries
// counts as equal in both.
QString entryString(GKeyFile* keys, const char* key)
{
    gchar* value = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    const QString out = QString::fromUtf8(value);
    g_free(value);
    return out;
}

// The command line a session would run for the entry's Exec: field codes first ("%%" is a
// literal "%"; no other code may be left), then the shell's word splitting.
std::optional<QStringList> execArguments(GKeyFile* keys)
{
    QString exec = entryString(keys, G_KEY_FILE_DESKTOP_KEY_EXEC);
    QString expanded;
    // `100%% sure` becomes `100% sure`. A `%f` left in the text, or a single `%` at its end, gives
    // no result, so a path whose percent signs were not doubled fails the comparison.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec.at(i) != QLatin1Char('%')) {
            expanded += exec.at(i);
            continue;
        }
        if (i + 1 >= exec.size() || exec.at(i + 1) != QLatin1Char('%'))
            return std::nullopt;
        expanded += QLatin1Char('%');
        // Steps over the second `%` of the pair; otherwise it would be taken as the start of a new
        // code.
        ++i;
    }
    // `g_shell_parse_argv` handles quotes and backslashes but expands neither variables nor
    // backquotes, so `$HOME` comes out as written. It fails on text that holds no word, which
    // means the loop below has a null-terminated array to walk whenever it is reached.
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(expanded.toUtf8().constData(), nullptr, &argv, nullptr))
        return std::nullopt;
    QStringList out;
    for (gchar** arg = argv; *arg; ++arg)
        out.append(QString::fromUtf8(*arg));
    g_strfreev(argv);
    return out;
}

} // namespace

TEST(LaunchAtLoginTest, TheEntryRunsThisVeryProgramWhateverItsPath)
{
    // Each odd path strains another layer: spaces split words, quotes and backslashes matter to
    // the shell, `%f` is a field code, line breaks would end the key's line, and a leading space
    // would be dropped after the `=` if it stood bare.
    const QStringList programs = {
        QStringLiteral("/usr/bin/tirn"),
        QStringLiteral("/opt/my apps/tirn"),
        QStringLiteral("/home/o'brien/\"quoted\"/tirn"),
        QStringLiteral("/opt/$HOME/`date`/$(id)/tirn"),
        QStringLiteral("/opt/100% sure/%f/tirn"),
        QStringLiteral("/opt/back\\slash;semi/tirn"),
        QStringLiteral("/opt/new\nline\ttab/tirn"),
        QStringLiteral(" /leading space/Éditions/tirn"),
    };
    for (const QString& program : programs) {
        const QString text = LaunchAtLogin::entryText(program);
        const KeyFile keys = loadEntry(text.toUtf8());
        ASSERT_TRUE(keys) << text.toStdString();
        // The expected list has a single element, so a path with spaces must come back as one
        // word. A failed expansion or split gives an empty optional, which is unequal to the list
        // and fails as well.
        EXPECT_EQ(execArguments(keys.get()), QStringList{program}) << text.toStdString();
    }
    // An ordinary path is written bare.
    EXPECT_TRUE(
        LaunchAtLogin::entryText(QStringLiteral("/usr/bin/tirn")).contains(QStringLiteral("\nExec=/usr/bin/tirn\n")));
}

TEST(LaunchAtLoginTest, TheEntryIsTheInstalledEntryStartedAtLogin)
{
    QFile installedFile(test::TestEnvironment::sourceDir() + QStringLiteral("/resources/tirn.desktop"));
    ASSERT_TRUE(installedFile.open(QIODevice::ReadOnly));
    const KeyFile installed = loadEntry(installedFile.readAll());
    ASSERT_TRUE(installed);

    ASSERT_TRUE(LaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    QFile written(LaunchAtLogin::entryPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // For a file of the current user Qt reports the same rights twice, as owner and as user. The
    // user bits for reading and writing are masked out, so what remains must be exactly mode 0600;
    // a right for the group, for others or to execute fails the test.
    EXPECT_EQ(written.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const KeyFile autostart = loadEntry(written.readAll());
    ASSERT_TRUE(autostart);
    for (const char* key : {"Type", "Name", "GenericName", "Comment", "Icon", "Terminal", "Categories"})
        EXPECT_EQ(entryString(autostart.get(), key), entryString(installed.get(), key)) << key;
    // `setEnabled` runs inside the test process, so the program it writes is the test's own
    // executable, not an installed one.
    EXPECT_EQ(execArguments(autostart.get()), QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_EQ(entryString(autostart.get(), "X-GNOME-Autostart-enabled"), QStringLiteral("true"));

    ASSERT_TRUE(LaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(QFile::exists(LaunchAtLogin::entryPath()));
}

// The switch shows what the session will do at the next login, whatever wrote the entry.
TEST(LaunchAtLoginTest, AnEntryIsReadAsTheSessionReadsIt)
{
    // `keys` holds whole lines to add to a minimal entry, `desktops` the names the session goes
    // by, and `starts` the expected verdict.
    struct Case {
        const char* label;
        const char* keys;
        QStringList desktops;
        bool starts;
    };
    // One session can go by several names, and a match on one of them is enough:
    // `OnlyShowIn=KDE;GNOME;` starts here through the second name, and `NotShowIn=GNOME;` stops it
    // the same way.
    const QStringList gnome{QStringLiteral("ubuntu"), QStringLiteral("GNOME")};
    const Case cases[] = {
        {"a plain entry", "", {}, true},
        {"hidden by the desktop's settings", "Hidden=true\n", {}, false},
        {"not hidden", "Hidden=false\n", {}, true},
        {"switched off in GNOME's list", "X-GNOME-Autostart-enabled=false\n", {}, false},
        {"switched on in GNOME's list", "X-GNOME-Autostart-enabled=true\n", {}, true},
        {"a value that is no truth value", "Hidden=peut-être\n", {}, true},
        {"for another desktop only", "OnlyShowIn=KDE;\n", gnome, false},
        {"for this desktop among others", "OnlyShowIn=KDE;GNOME;\n", gnome, true},
        {"kept from this desktop", "NotShowIn=GNOME;\n", gnome, false},
        {"kept from another desktop", "NotShowIn=XFCE;\n", gnome, true},
        {"a program that is not there", "TryExec=/nonexistent/tirn\n", {}, false},
        {"a program that is there", "TryExec=sh\n", {}, true},
    };
    for (const Case& c : cases) {
        // The extra lines go last so that they still fall into the `[Desktop Entry]` group.
        const QByteArray text =
            QByteArray("[Desktop Entry]\nType=Application\nName=Tirn\nExec=/usr/bin/tirn\n") + c.keys;
        EXPECT_EQ(LaunchAtLogin::entryStarts(text, c.desktops), c.starts) << c.label;
    }
    EXPECT_FALSE(LaunchAtLogin::entryStarts("not a desktop entry", {}));
    EXPECT_FALSE(LaunchAtLogin::entryStarts("[Other Group]\nName=Tirn\n", {}));
}

// The user's folder decides before the system's; switching off an entry of the system's hides
// it rather than leaving it to start Tirn.
TEST(LaunchAtLoginTest, TheUsersEntryDecidesBeforeTheSystemsAndSwitchingOffHidesTheSystems)
{
    // Takes the first folder of the colon-separated list: `/a:/b` gives `/a/autostart`. The
    // variable must be set and its first folder writable.
    const QString systemFolder =
        qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0) + QStringLiteral("/autostart");
    ASSERT_TRUE(QDir().mkpath(systemFolder));
    QFile system(systemFolder + QStringLiteral("/tirn.desktop"));
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write("[Desktop Entry]\nType=Application\nName=Tirn\nExec=/usr/bin/tirn\n");
    // Closing flushes the buffered text to disk, so that the check below reads the complete entry.
    system.close();
    // A user's entry left from before would decide in place of the system's. The result is ignored
    // because there may be no such file.
    QFile::remove(LaunchAtLogin::entryPath());
    EXPECT_TRUE(LaunchAtLogin::isEnabled()) << "the system's entry starts Tirn";

    ASSERT_TRUE(LaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    QFile user(LaunchAtLogin::entryPath());
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    const KeyFile hidden = loadEntry(user.readAll());
    ASSERT_TRUE(hidden);
    EXPECT_EQ(entryString(hidden.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN), QStringLiteral("true"));

    // A user's entry that the desktop switched off, over the system's that would start.
    ASSERT_TRUE(LaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    QFile edited(LaunchAtLogin::entryPath());
    // The entry already carries this key as true, so the appended line is a second one for the
    // same key, and the later value has to count.
    ASSERT_TRUE(edited.open(QIODevice::Append));
    edited.write("X-GNOME-Autostart-enabled=false\n");
    edited.close();
    EXPECT_FALSE(LaunchAtLogin::isEnabled());

    // The system's entry goes first. With it gone, switching off has to delete the user's file
    // instead of writing one with `Hidden=true`.
    ASSERT_TRUE(system.remove());
    ASSERT_TRUE(LaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(QFile::exists(LaunchAtLogin::entryPath())) << "nothing of the system's left to hide";
}

} // namespace tirn

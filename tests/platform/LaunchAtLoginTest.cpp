#include "platform/LaunchAtLogin.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <memory>

#include <glib.h>
#include <gtest/gtest.h>

namespace tirn {

namespace {

struct KeyFileDrop {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDrop>;

KeyFile loadEntry(const QByteArray& text)
{
    KeyFile keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), text.constData(), gsize(text.size()), G_KEY_FILE_NONE, nullptr))
        return nullptr;
    return keys;
}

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
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec.at(i) != QLatin1Char('%')) {
            expanded += exec.at(i);
            continue;
        }
        if (i + 1 >= exec.size() || exec.at(i + 1) != QLatin1Char('%'))
            return std::nullopt;
        expanded += QLatin1Char('%');
        ++i;
    }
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
    EXPECT_EQ(written.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const KeyFile autostart = loadEntry(written.readAll());
    ASSERT_TRUE(autostart);
    for (const char* key : {"Type", "Name", "GenericName", "Comment", "Icon", "Terminal", "Categories"})
        EXPECT_EQ(entryString(autostart.get(), key), entryString(installed.get(), key)) << key;
    EXPECT_EQ(execArguments(autostart.get()), QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_EQ(entryString(autostart.get(), "X-GNOME-Autostart-enabled"), QStringLiteral("true"));

    ASSERT_TRUE(LaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(QFile::exists(LaunchAtLogin::entryPath()));
}

} // namespace tirn

#include "base/SettingsSuite.h"
#include "platform/linux/DesktopEntries.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tirn {

namespace {

void writeDesktopFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
}

} // namespace

TEST(DesktopEntriesTest, WindowClassesFindTheirDesktopFile)
{
    const QString user = test::TestEnvironment::root() + QStringLiteral("/user");
    const QString system = test::TestEnvironment::root() + QStringLiteral("/system");
    writeDesktopFile(user + QStringLiteral("/applications/org.example.Notes.desktop"),
              "[Desktop Entry]\nType=Application\nName=Notes\nName[fr]=Carnet\\sde notes\nIcon=notes\n"
              "StartupWMClass=notes-app\nExec=rm -rf /\n[Desktop Action New]\nName=Ignored\n");
    writeDesktopFile(system + QStringLiteral("/applications/org.example.Notes.desktop"),
              "[Desktop Entry]\nType=Application\nName=Older\n");
    writeDesktopFile(system + QStringLiteral("/applications/kde/org.kde.kate.desktop"),
              "[Desktop Entry]\nType=Application\nName=Kate\n");
    writeDesktopFile(system + QStringLiteral("/applications/firefox-esr.desktop"),
              "[Desktop Entry]\nType=Application\nName=Firefox ESR\nStartupWMClass=Firefox-esr\n");
    writeDesktopFile(user + QStringLiteral("/applications/gone.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n");
    writeDesktopFile(system + QStringLiteral("/applications/gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\n");
    writeDesktopFile(system + QStringLiteral("/applications/link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\n");

    const DesktopEntries entries({user, system});
    const auto notes = entries.entry(QStringLiteral("org.example.Notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->name, QStringLiteral("Notes"));
    EXPECT_EQ(notes->localizedNames.value(QStringLiteral("fr")), QStringLiteral("Carnet de notes"));
    EXPECT_EQ(notes->icon, QStringLiteral("notes"));

    const struct {
        const char* instance;
        const char* windowClass;
        std::optional<QString> id;
    } cases[] = {
        {"notes", "Notes-App", QStringLiteral("org.example.Notes")},
        {"Navigator", "Firefox-esr", QStringLiteral("firefox-esr")},
        {"kde-org.kde.kate", "Kate", QStringLiteral("kde-org.kde.kate")},
        {"gone", "Gone", std::nullopt},
        {"link", "Link", std::nullopt},
        {"xterm", "XTerm", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries.idForWindowClass(QString::fromUtf8(c.instance), QString::fromUtf8(c.windowClass)), c.id)
            << c.windowClass;
}

TEST(DesktopEntriesTest, LocalizedNameFollowsTheInterfaceLanguage)
{
    const auto entry = DesktopEntries::parse("[Desktop Entry]\nType=Application\nName=Files\nName[fr]=Fichiers\n",
                                             QStringLiteral("files"));
    ASSERT_TRUE(entry);
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("fr-CA"));
    EXPECT_EQ(entry->displayName(), QStringLiteral("Fichiers"));
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("en"));
    EXPECT_EQ(entry->displayName(), QStringLiteral("Files"));
}

} // namespace tirn

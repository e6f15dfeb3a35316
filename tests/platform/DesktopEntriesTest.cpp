/*
 * Tests how DesktopEntries turns .desktop files into applications, by writing small files into the
 * test process's own user and system applications folders and asking for them by id, by window
 * class, by file path or as the menus' list. The helpers name the two folders, write a file and
 * build an expected entry; the folder tests then loop over tables of lookups and expected answers.
 * Many answers rest on which file wins an id, since the user's folder stands before the system's.
 * The last test needs no folder: it parses bytes directly and switches the interface language in
 * the shared settings.
 */
#include "platform/linux/DesktopEntries.h"

#include "base/SettingsSuite.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// The user's applications folder and the system's, as the test process's XDG folders name them.
QString userApplications()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
}
QString systemApplications()
{
    // XDG_DATA_DIRS can hold a colon-separated list, so this gives a usable path as long as the
    // test environment puts a single folder in it.
    return qEnvironmentVariable("XDG_DATA_DIRS") + QStringLiteral("/applications");
}

// ASSERT_TRUE returns from the function it stands in, so this has to return void, and a failed
// open marks the test as failed while the caller goes on. The bytes are flushed by the time the
// function returns, because QFile closes itself when it goes out of scope.
void writeDesktopFile(const QString& path, const QByteArray& contents)
{
    // Opening a file for writing does not create its folder, and some paths have sub-folders, such
    // as kde/ or vendor/tools/.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
}

// One file to write and one lookup to make. A row's expected entry may come from another row's
// file with the same id: the system's Notes row is named Older but expects the user's name, French
// name and icon.
struct EntryCase {
    const char* folder; // "user" or "system"
    const char* file;   // below the folder's applications folder
    QByteArray keys;    // the lines after "[Desktop Entry]"
    const char* id;     // the id looked up
    // Expected: nullopt when no application answers to the id.
    std::optional<DesktopEntry> expected;
};

// The defaults describe the plainest entry: no French name, shown in the menus, no icon. A row
// states just what differs from that.
DesktopEntry expect(const char* id, const QString& name, const QString& frenchName = {}, bool shown = true,
                    const char* icon = "")
{
    DesktopEntry e;
    e.id = QString::fromUtf8(id);
    e.name = name;
    e.frenchName = frenchName;
    e.shown = shown;
    e.icon = QString::fromUtf8(icon);
    return e;
}

} // namespace

// Separates what removes an application from what keeps it out of the menus: a removed one gives
// nullopt, while one that is merely not shown still gives an entry, with shown set to false.
TEST(DesktopEntriesTest, EntriesReadAsTheDesktopReadsThem)
{
    // The desktop the session says it runs, for OnlyShowIn and NotShowIn; GLib reads it once.
    qputenv("XDG_CURRENT_DESKTOP", "X-Tirn");
    // Backslashes are doubled for C++, so \\t in a row is \t in the file and must come back as a
    // tab. In the listed row, X-Tirn\;Other; is a single list item, X-Tirn;Other, which is not
    // this desktop's name, so the entry is not shown; splitting at the escaped semicolon would
    // show it.
    const std::vector<EntryCase> cases = {
        {"user", "org.example.Notes.desktop",
         "Type=Application\nName=Notes\nName[fr]=Carnet\\sde notes\nIcon=notes\nExec=rm -rf /\n", "org.example.Notes",
         expect("org.example.Notes", QStringLiteral("Notes"), QStringLiteral("Carnet de notes"), true, "notes")},
        // The user's folder comes first: the system's file of the same id is not read.
        {"system", "org.example.Notes.desktop", "Type=Application\nName=Older\n", "org.example.Notes",
         expect("org.example.Notes", QStringLiteral("Notes"), QStringLiteral("Carnet de notes"), true, "notes")},
        // Sub-folders give the id its prefixes.
        {"system", "kde/org.kde.kate.desktop", "Type=Application\nName=Kate\n", "kde-org.kde.kate",
         expect("kde-org.kde.kate", QStringLiteral("Kate"))},
        {"system", "vendor/tools/deep.desktop", "Type=Application\nName=Deep\n", "vendor-tools-deep",
         expect("vendor-tools-deep", QStringLiteral("Deep"))},
        // A Canadian French reader reads fr_CA, else fr, never another country's French.
        {"system", "files.desktop", "Type=Application\nName=Files\nName[fr_FR]=Fichiers (France)\nName[fr]=Fichiers\n",
         "files", expect("files", QStringLiteral("Files"), QStringLiteral("Fichiers"))},
        {"system", "france.desktop", "Type=Application\nName=Maps\nName[fr_FR]=Plans\n", "france",
         expect("france", QStringLiteral("Maps"))},
        {"system", "quebec.desktop", "Type=Application\nName=Mail\nName[fr]=Courrier\nName[fr_CA]=Courriel\n", "quebec",
         expect("quebec", QStringLiteral("Mail"), QStringLiteral("Courriel"))},
        // Escapes of a string value; a semicolon escape means something only in a list.
        {"system", "escapes.desktop",
         "Type=Application\nName=Tab\\there\\nline\\\\back\\sspace\nName[fr]=Rock\\;Roll\n", "escapes",
         expect("escapes", QStringLiteral("Tab\there\nline\\back space"), QStringLiteral("Rock\\;Roll"))},
        {"system", "listed.desktop", "Type=Application\nName=Listed\nOnlyShowIn=X-Tirn\\;Other;\n", "listed",
         expect("listed", QStringLiteral("Listed"), {}, false)},
        // Hidden removes the application, and a user's hidden file removes the system's.
        {"system", "hidden.desktop", "Type=Application\nName=Hidden\nHidden=true\n", "hidden", std::nullopt},
        {"user", "gone.desktop", "Type=Application\nHidden=true\n", "gone", std::nullopt},
        {"system", "gone.desktop", "Type=Application\nName=Gone\n", "gone", std::nullopt},
        // NoDisplay and the desktop lists leave the application, but out of this desktop's menus.
        {"system", "helper.desktop", "Type=Application\nName=Helper\nNoDisplay=true\n", "helper",
         expect("helper", QStringLiteral("Helper"), {}, false)},
        {"system", "ours.desktop", "Type=Application\nName=Ours\nOnlyShowIn=GNOME;X-Tirn;\n", "ours",
         expect("ours", QStringLiteral("Ours"))},
        {"system", "kdeonly.desktop", "Type=Application\nName=KDE only\nOnlyShowIn=KDE;\n", "kdeonly",
         expect("kdeonly", QStringLiteral("KDE only"), {}, false)},
        {"system", "notours.desktop", "Type=Application\nName=Not ours\nNotShowIn=X-Tirn;\n", "notours",
         expect("notours", QStringLiteral("Not ours"), {}, false)},
        // Not applications, or not installed.
        {"system", "link.desktop", "Type=Link\nName=Link\nURL=https://example.org\n", "link", std::nullopt},
        {"system", "untyped.desktop", "Name=Untyped\n", "untyped", std::nullopt},
        {"system", "missing.desktop", "Type=Application\nName=Missing\nTryExec=tirn-no-such-program\n", "missing",
         std::nullopt},
        {"system", "readme.txt", "Type=Application\nName=Readme\n", "readme", std::nullopt},
    };
    // The files are all written before the first lookup because some rows share an id: both gone
    // files must be in place for the lookup to prove that the user's hidden one masks the
    // system's.
    for (const EntryCase& c : cases) {
        // The QByteArray makes this a comparison of text; two const char pointers would be
        // compared by address.
        const QString folder = QByteArray(c.folder) == "user" ? userApplications() : systemApplications();
        writeDesktopFile(folder + QLatin1Char('/') + QString::fromUtf8(c.file), "[Desktop Entry]\n" + c.keys);
    }
    const DesktopEntries entries;
    for (const EntryCase& c : cases) {
        const auto entry = entries.entry(QString::fromUtf8(c.id));
        // This has to be an ASSERT: past it both sides hold a value or neither does, so once the
        // empty case is skipped, c.expected can be dereferenced below.
        ASSERT_EQ(entry.has_value(), c.expected.has_value()) << c.file;
        if (!entry)
            continue;
        EXPECT_EQ(entry->id, c.expected->id) << c.file;
        EXPECT_EQ(entry->name, c.expected->name) << c.file;
        EXPECT_EQ(entry->frenchName, c.expected->frenchName) << c.file;
        EXPECT_EQ(entry->icon, c.expected->icon) << c.file;
        EXPECT_EQ(entry->shown, c.expected->shown) << c.file;
    }
}

// Matching ignores case, as Notes-App must find StartupWMClass=notes-app, and an entry shown in
// the menus is preferred to one that is not. Hidden entries and links name no window.
TEST(DesktopEntriesTest, WindowClassesFindTheirDesktopFile)
{
    writeDesktopFile(userApplications() + QStringLiteral("/org.example.Notes.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Notes\nStartupWMClass=notes-app\nExec=rm -rf /\n"
                     "[Desktop Action New]\nName=Ignored\n");
    // Without a StartupWMClass, this entry has to be found by other means; the window's instance,
    // kde-org.kde.kate, equals the id that the kde sub-folder gives the file.
    writeDesktopFile(systemApplications() + QStringLiteral("/kde/org.kde.kate.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Kate\n");
    writeDesktopFile(systemApplications() + QStringLiteral("/firefox-esr.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Firefox ESR\nStartupWMClass=Firefox-esr\n");
    // A helper that claims the browser's windows but stays out of the menus loses to it.
    writeDesktopFile(userApplications() + QStringLiteral("/a-firefox-helper.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\nStartupWMClass=Firefox-esr\n");
    writeDesktopFile(systemApplications() + QStringLiteral("/settings-panel.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Panel\nNoDisplay=true\nStartupWMClass=Panel\n");
    writeDesktopFile(userApplications() + QStringLiteral("/gone.desktop"),
                     "[Desktop Entry]\nType=Application\nHidden=true\n");
    // The window class Gone matches this file's name, but the user's hidden file of the same id
    // has removed the application, so the lookup must stay empty.
    writeDesktopFile(systemApplications() + QStringLiteral("/gone.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Gone\n");
    writeDesktopFile(systemApplications() + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\n");

    const DesktopEntries entries;
    const struct {
        const char* instance;
        const char* windowClass;
        std::optional<QString> id;
    } cases[] = {
        {"notes", "Notes-App", QStringLiteral("org.example.Notes")},
        {"Navigator", "Firefox-esr", QStringLiteral("firefox-esr")},
        {"kde-org.kde.kate", "Kate", QStringLiteral("kde-org.kde.kate")},
        // Only a hidden-from-menus entry claims these windows: it still names them.
        {"panel", "Panel", QStringLiteral("settings-panel")},
        {"gone", "Gone", std::nullopt},
        {"link", "Link", std::nullopt},
        {"xterm", "XTerm", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries.idForWindowClass(QString::fromUtf8(c.instance), QString::fromUtf8(c.windowClass)), c.id)
            << c.windowClass;
}

// A path is accepted when it is the very file that answers to its id. For example,
// vendor/writer.desktop below the user's folder gives vendor-writer, while the system's
// shadowed.desktop is refused because that id belongs to the user's file.
TEST(DesktopEntriesTest, APickedFileCountsOnlyWhereTheDesktopFindsIt)
{
    // The same contents serve for nearly all the files, so the answers depend on where a file lies
    // and what it is called.
    const QByteArray app = "[Desktop Entry]\nType=Application\nName=App\n";
    writeDesktopFile(userApplications() + QStringLiteral("/vendor/writer.desktop"), app);
    writeDesktopFile(systemApplications() + QStringLiteral("/viewer.desktop"), app);
    writeDesktopFile(systemApplications() + QStringLiteral("/shadowed.desktop"), app);
    writeDesktopFile(userApplications() + QStringLiteral("/shadowed.desktop"), app);
    writeDesktopFile(userApplications() + QStringLiteral("/hidden.desktop"),
                     "[Desktop Entry]\nType=Application\nHidden=true\n");
    writeDesktopFile(userApplications() + QStringLiteral("/notes.txt"), app);
    // It shares its file name with the system's viewer.desktop, so a check by name alone would
    // wrongly accept it.
    const QString elsewhere = test::TestEnvironment::root() + QStringLiteral("/elsewhere/viewer.desktop");
    writeDesktopFile(elsewhere, app);

    const DesktopEntries entries;
    // The order matters as well as the contents, since the earlier folder wins an id.
    EXPECT_EQ(entries.applicationFolders(), (QStringList{userApplications(), systemApplications()}));
    const struct {
        QString path;
        std::optional<QString> id;
    } cases[] = {
        {userApplications() + QStringLiteral("/vendor/writer.desktop"), QStringLiteral("vendor-writer")},
        {systemApplications() + QStringLiteral("/viewer.desktop"), QStringLiteral("viewer")},
        {userApplications() + QStringLiteral("/shadowed.desktop"), QStringLiteral("shadowed")},
        // The file the user's own copy replaces, a hidden one, one that is not a desktop file,
        // one outside the applications folders and one that is not there.
        {systemApplications() + QStringLiteral("/shadowed.desktop"), std::nullopt},
        {userApplications() + QStringLiteral("/hidden.desktop"), std::nullopt},
        {userApplications() + QStringLiteral("/notes.txt"), std::nullopt},
        {elsewhere, std::nullopt},
        {userApplications() + QStringLiteral("/absent.desktop"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = entries.entryForFile(c.path);
        // A missing entry becomes nullopt, so one comparison covers both a wrong id and a wrongly
        // accepted or refused file.
        EXPECT_EQ(entry ? std::optional<QString>(entry->id) : std::nullopt, c.id) << c.path.toStdString();
    }
}

// The menus' list, read anew at each call: each id once, under the file that wins it, and only
// the applications this desktop's menus show.
TEST(DesktopEntriesTest, TheMenusListHoldsEachShownApplicationOnceReadAnew)
{
    // Built before the files exist, so a list read once at construction would miss them.
    const DesktopEntries entries;
    // The last row lies seven folders below the applications folder, deeper than the list is
    // expected to go.
    const struct {
        const char* folder;
        const char* file;
        QByteArray keys;
    } files[] = {
        {"user", "org.example.Notes.desktop", "Type=Application\nName=Notes\nIcon=notes\n"},
        {"system", "org.example.Notes.desktop", "Type=Application\nName=Older notes\n"},
        {"user", "gone.desktop", "Type=Application\nHidden=true\n"},
        {"system", "gone.desktop", "Type=Application\nName=Gone\n"},
        {"system", "kde/org.kde.kate.desktop", "Type=Application\nName=Kate\n"},
        {"system", "helper.desktop", "Type=Application\nName=Helper\nNoDisplay=true\n"},
        {"system", "link.desktop", "Type=Link\nName=Link\nURL=https://example.org\n"},
        {"system", "missing.desktop", "Type=Application\nName=Missing\nTryExec=tirn-no-such-program\n"},
        {"system", "readme.txt", "Type=Application\nName=Readme\n"},
        {"system", "a/b/c/d/e/f/g/deep.desktop", "Type=Application\nName=Too deep\n"},
    };
    for (const auto& f : files) {
        const QString folder = QByteArray(f.folder) == "user" ? userApplications() : systemApplications();
        writeDesktopFile(folder + QLatin1Char('/') + QString::fromUtf8(f.file), "[Desktop Entry]\n" + f.keys);
    }
    // Joining id and name shows which file won: org.example.Notes=Notes is the user's, and =Older
    // notes would be the system's. Sorting keeps the test independent of the order in which the
    // applications are listed.
    const auto listed = [&entries] {
        QStringList out;
        for (const DesktopEntry& entry : entries.menuApplications())
            out.append(entry.id + QLatin1Char('=') + entry.name);
        out.sort();
        return out;
    };
    // Comparing whole lists also catches an id listed twice. Of the ten files, two remain: Kate
    // and the user's Notes.
    EXPECT_EQ(listed(),
              (QStringList{QStringLiteral("kde-org.kde.kate=Kate"), QStringLiteral("org.example.Notes=Notes")}));
    // Installed since the last reading.
    writeDesktopFile(systemApplications() + QStringLiteral("/later.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Later\n");
    EXPECT_TRUE(listed().contains(QStringLiteral("later=Later")));
}

// One parsed entry answers in both languages, so displayName() has to consult the setting when
// called; a name chosen while parsing would fail one of the two checks.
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

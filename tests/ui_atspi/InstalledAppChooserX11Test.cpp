// The power-mode editor's choice among the installed applications in the running program, by
// real keys on the session's X server and as a screen reader hears it: the chooser is reached
// from the editor's menu, opens with its filter holding the keyboard and its message read there;
// its rows are read by their applications' names, also when the arrows move through them from
// the filter; Return binds the one chosen, Escape leaves the choice made before. Its window is
// pictured at its first size and at its smallest, where nothing it shows is cut off.
#include "BuiltProgramReaderTest.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "model/store/ModelStore.h"
#include "support/TestEnvironment.h"
#include "ui_x11/UserRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kChooserTitle = QStringLiteral("Applications installées");
const QString kChooserMessage = QStringLiteral("Choisis l'application déclencheuse");
const QString kChooserFilterName = QStringLiteral("Filtrer les applications");
const QString kAssignButtonName = QStringLiteral("Associer une app…");
const QString kPickInstalledName = QStringLiteral("Choisir parmi les applications installées…");
const QString kChooserRowRole = QStringLiteral("list item");
const QColor kIconColour(0xe8, 0x8a, 0x1a);
const QStringList kChooserFieldRoles = {QStringLiteral("text"), QStringLiteral("entry")};

void writeInstalledFile(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class InstalledAppChooserX11Test : public test::BuiltProgramReaderTest {
protected:
    void beforeLaunch() override
    {
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE(records.insertInto((*store)->mainContext()));
        // Mousepad installed on the system with its icon in hicolor; an editor of the user's own,
        // named in French. The menus leave out an entry whose program is not on the path: both
        // start `true`.
        const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
        const QString user = qEnvironmentVariable("XDG_DATA_HOME");
        ASSERT_FALSE(system.isEmpty());
        ASSERT_FALSE(user.isEmpty());
        const QByteArray app = "[Desktop Entry]\nType=Application\n";
        writeInstalledFile(system + QStringLiteral("/applications/org.xfce.mousepad.desktop"),
                           app + "Name=Mousepad\nIcon=org.xfce.mousepad\nExec=true %U\n");
        writeInstalledFile(user + QStringLiteral("/applications/org.example.Writer.desktop"),
                           app + "Name=Writer\nName[fr]=Rédacteur\nExec=true\n");
        writeInstalledFile(system + QStringLiteral("/icons/hicolor/index.theme"),
                           "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        QImage picture(48, 48, QImage::Format_ARGB32);
        picture.fill(kIconColour);
        ASSERT_TRUE(QDir().mkpath(system + QStringLiteral("/icons/hicolor/48x48/apps")));
        ASSERT_TRUE(picture.save(system + QStringLiteral("/icons/hicolor/48x48/apps/org.xfce.mousepad.png")));
        SettingsSuite::standard().setStringArray(Localization::languagesKey, QStringList{QStringLiteral("fr-CA")});
    }

    // The nodes that show, one a line, for a failure's message.
    static QString described(const std::vector<test::AtspiNode>& nodes)
    {
        QStringList lines;
        for (const test::AtspiNode& node : nodes)
            if (node.has("showing"))
                lines.append(QStringLiteral("%1%2 « %3 » %4")
                                 .arg(QString(node.depth * 2, QLatin1Char(' ')), node.role, node.name,
                                      node.states.join(QLatin1Char(' '))));
        return lines.join(QLatin1Char('\n'));
    }

    // Waits until the node named `name` has the keyboard in the active window.
    bool waitForFocus(const QString& name, std::chrono::milliseconds limit = 10s)
    {
        return test::spinUntil([&] { return focusedNode().name == name; }, limit);
    }

    // Tab pressed until the node named `name` has the keyboard, as a user walks to it.
    void tabTo(const QString& name)
    {
        for (int i = 0; i < 40 && focusedNode().name != name; ++i) {
            const QString before = focusedNode().name;
            ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Tab")));
            test::spinUntil([&] { return focusedNode().name != before; }, 2s);
        }
        ASSERT_EQ(focusedNode().name, name) << "never reached with Tab";
    }

    // The chooser, from the editor's assign button that has the keyboard: its menu's last entry.
    void openChooser()
    {
        ASSERT_EQ(focusedNode().name, kAssignButtonName);
        const qsizetype from = now();
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("space")));
        // Up again while the menu may not be open yet: its one entry that can be chosen stays
        // the last.
        const bool reached = test::spinUntil(
            [&] {
                test::xdotoolKey(QStringLiteral("Up"));
                return test::spinUntil([&] { return focusedSince(from, kPickInstalledName) >= 0; }, 1500ms);
            },
            10s);
        ASSERT_TRUE(reached) << "Up in the menu does not reach its last entry:\n" << qPrintable(events.describe(from));
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Return")));
    }

    // The chooser's window node in `nodes`, while it shows; none when it does not.
    static std::optional<test::AtspiNode> chooserWindow(const std::vector<test::AtspiNode>& nodes)
    {
        for (const test::AtspiNode& node : nodes)
            if (node.depth == 0 && node.name == kChooserTitle && node.has("showing"))
                return node;
        return std::nullopt;
    }
    std::optional<test::AtspiNode> chooserWindow() { return chooserWindow(tree()); }

    // The names of the chooser's rows that show.
    QStringList shownRows()
    {
        const std::vector<test::AtspiNode> nodes = tree();
        const std::optional<test::AtspiNode> window = chooserWindow(nodes);
        QStringList rows;
        if (!window)
            return rows;
        for (const test::AtspiNode& node : nodes)
            if (node.window == window->id && node.role == kChooserRowRole && node.has("showing"))
                rows.append(node.name);
        return rows;
    }

    // The chooser's window as the X server shows it, kept as `name`.
    static bool picture(const test::AtspiNode& window, const QString& name)
    {
        const QRect r = window.extents;
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        if (shot.isNull())
            return false;
        QDir().mkpath(test::TestEnvironment::screenshotDir());
        return shot.save(QDir(test::TestEnvironment::screenshotDir()).filePath(name));
    }

    // Whether the row named `name` shows the test's icon as the X server shows it.
    bool showsIcon(const QString& name)
    {
        const std::vector<test::AtspiNode> nodes = tree();
        const test::AtspiNode* row = shownNode(nodes, kChooserRowRole, name);
        if (!row)
            return false;
        const QRect r = row->extents;
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        // Warm: the icon is orange, tinted by the highlight on the chosen row; the row itself is
        // white, blue or grey.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (const QColor c = shot.pixelColor(x, y); c.red() > c.blue() + 40)
                    return true;
        return false;
    }

    // What the chooser shows lies whole inside its window.
    void expectWhole(const QString& when)
    {
        const std::vector<test::AtspiNode> nodes = tree();
        const std::optional<test::AtspiNode> window = chooserWindow(nodes);
        ASSERT_TRUE(window.has_value());
        int seen = 0;
        for (const test::AtspiNode& node : nodes) {
            if (node.window != window->id || node.depth == 0 || !node.has("showing") || node.extents.isEmpty())
                continue;
            if (node.role == kChooserRowRole)
                continue; // rows scroll inside their list
            ++seen;
            EXPECT_TRUE(window->extents.contains(node.extents))
                << qPrintable(when) << ": « " << qPrintable(node.name) << " » (" << qPrintable(node.role)
                << ") is cut off by the window";
        }
        EXPECT_GT(seen, 3) << qPrintable(when);
    }

    test::UserRecords records;
};

} // namespace

TEST_F(InstalledAppChooserX11Test, MousepadIsChosenByKeysAndReadByAReaderAndEscapeKeepsTheChoice)
{
    // The Power Mode page, from the sidebar; a new power mode's editor, from its button.
    ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections")));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Home")));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    const QString add = QStringLiteral("Ajouter un Power Mode");
    ASSERT_TRUE(focusOn({QStringLiteral("push button")}, add)) << qPrintable(lastAct);
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("space")));
    ASSERT_TRUE(test::spinUntil([&] { return kChooserFieldRoles.contains(focusedNode().role); }, 10s))
        << "the editor's name field never took the keyboard";
    ASSERT_NO_FATAL_FAILURE(tabTo(kAssignButtonName));

    // The chooser: its filter has the keyboard, read with the message; the rows by their names.
    qsizetype from = now();
    ASSERT_NO_FATAL_FAILURE(openChooser());
    ASSERT_TRUE(test::spinUntil([&] { return chooserWindow().has_value(); }, 10s)) << "the chooser did not open";
    ASSERT_TRUE(waitForFocus(kChooserFilterName)) << "the filter has not the keyboard:\n"
                                                  << qPrintable(events.describe(from));
    EXPECT_GE(focusedSince(from, kChooserFilterName), 0) << "the reader was not told of the filter";
    const test::AtspiNode filter = focusedNode();
    EXPECT_TRUE(kChooserFieldRoles.contains(filter.role)) << qPrintable(filter.role);
    EXPECT_EQ(filter.spokenName(), kChooserMessage);
    EXPECT_TRUE(test::spinUntil(
        [&] {
            return shownRows() == QStringList{QStringLiteral("Mousepad"), QStringLiteral("Rédacteur")};
        },
        10s))
        << qPrintable(described(tree()));
    EXPECT_TRUE(test::spinUntil([&] { return showsIcon(QStringLiteral("Mousepad")); }, 5s))
        << "Mousepad's row does not show its icon";
    std::optional<test::AtspiNode> window = chooserWindow();
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(picture(*window, QStringLiteral("installed-app-chooser.png")));
    ASSERT_NO_FATAL_FAILURE(expectWhole(QStringLiteral("at its first size")));

    // Typed, then Down: the row is read; Return binds it, and the editor shows it.
    ASSERT_TRUE(test::xdotoolType(QStringLiteral("mouse")));
    EXPECT_TRUE(test::spinUntil([&] { return shownRows() == QStringList{QStringLiteral("Mousepad")}; }, 10s))
        << qPrintable(shownRows().join(QStringLiteral(", ")));
    from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    EXPECT_TRUE(test::spinUntil([&] { return focusedSince(from, QStringLiteral("Mousepad")) >= 0; }, 5s))
        << "the reader was not told of the row Down reached:\n"
        << qPrintable(events.describe(from));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Return")));
    ASSERT_TRUE(test::spinUntil([&] { return !chooserWindow().has_value(); }, 10s)) << "Return did not choose";
    const QString remove = QStringLiteral("Retirer cette app — Mousepad");
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const std::vector<test::AtspiNode> nodes = tree();
            return shownNode(nodes, QStringLiteral("label"), QStringLiteral("Mousepad"))
                && shownNode(nodes, QStringLiteral("push button"), remove);
        },
        10s))
        << "the editor does not show Mousepad:\n"
        << qPrintable(described(tree()));
    EXPECT_TRUE(waitForFocus(kAssignButtonName)) << "the keyboard is not back on the button that opened the chooser";

    // Opened again, made as small as it goes, then left with Escape: Mousepad stays alone.
    if (focusedNode().name != kAssignButtonName) {
        ASSERT_NO_FATAL_FAILURE(tabTo(kAssignButtonName));
    }
    ASSERT_NO_FATAL_FAILURE(openChooser());
    ASSERT_TRUE(test::spinUntil([&] { return chooserWindow().has_value(); }, 10s));
    ASSERT_TRUE(waitForFocus(kChooserFilterName));
    ASSERT_TRUE(test::xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^") + kChooserTitle + QStringLiteral("$"),
                               QStringLiteral("windowsize"), QStringLiteral("1"), QStringLiteral("1")}));
    const QRect first = window->extents;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            window = chooserWindow();
            return window && window->extents.size() != first.size();
        },
        5s));
    test::spinFor(300ms);
    window = chooserWindow();
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(picture(*window, QStringLiteral("installed-app-chooser-smallest.png")));
    ASSERT_NO_FATAL_FAILURE(expectWhole(QStringLiteral("at its smallest")));
    // Typing on a row goes on in the filter; Up from the first row goes back there.
    from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    EXPECT_TRUE(test::spinUntil([&] { return focusedSince(from, QStringLiteral("Mousepad")) >= 0; }, 5s))
        << qPrintable(events.describe(from));
    ASSERT_TRUE(test::xdotoolType(QStringLiteral("red")));
    EXPECT_TRUE(waitForFocus(kChooserFilterName)) << "typing on a row does not go on in the filter";
    EXPECT_TRUE(test::spinUntil([&] { return shownRows() == QStringList{QStringLiteral("Rédacteur")}; }, 10s))
        << qPrintable(shownRows().join(QStringLiteral(", ")));
    from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    EXPECT_TRUE(test::spinUntil([&] { return focusedSince(from, QStringLiteral("Rédacteur")) >= 0; }, 5s))
        << qPrintable(events.describe(from));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Up")));
    EXPECT_TRUE(waitForFocus(kChooserFilterName)) << "Up from the first row does not go back to the filter";
    from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    ASSERT_TRUE(test::spinUntil([&] { return focusedSince(from, QStringLiteral("Rédacteur")) >= 0; }, 5s));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Escape")));
    ASSERT_TRUE(test::spinUntil([&] { return !chooserWindow().has_value(); }, 10s)) << "Escape did not close it";
    EXPECT_TRUE(waitForFocus(kAssignButtonName)) << "the keyboard is not back on the button that opened the chooser";
    const std::vector<test::AtspiNode> nodes = tree();
    EXPECT_NE(shownNode(nodes, QStringLiteral("push button"), remove), nullptr);
    EXPECT_EQ(shownNode(nodes, QStringLiteral("push button"), QStringLiteral("Retirer cette app — Rédacteur")),
              nullptr);
}

} // namespace tirn

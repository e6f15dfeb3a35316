// The statistics page of the running program, at 900×579, read to its end with the keyboard
// alone, as a screen reader's user reads it: Tab from the sidebar goes through every section of
// the page, each brought into view and read as the text it shows, down to the last one, then
// back to the sidebar; PageUp scrolls the page from a section.
#include "BuiltProgramReaderTest.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

class StatisticsByKeyboardX11Test : public test::BuiltProgramReaderTest {
protected:
    // The program's main window on screen, as a reader finds it.
    test::AtspiNode mainFrame()
    {
        for (const test::AtspiNode& node : tree())
            if (node.depth == 0 && node.role == QLatin1String("frame") && node.has("showing"))
                return node;
        return {};
    }
};

} // namespace

TEST_F(StatisticsByKeyboardX11Test, TabReadsEverySectionOfThePageDownToItsLast)
{
    ASSERT_TRUE(test::xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(program->processId()),
                               QStringLiteral("--name"), QStringLiteral("^Tirn$"), QStringLiteral("windowsize"),
                               QStringLiteral("%@"), QStringLiteral("900"), QStringLiteral("579")}));
    ASSERT_TRUE(test::spinUntil([&] { return mainFrame().extents.size() == QSize(900, 579); }, 10s))
        << mainFrame().extents.width() << "x" << mainFrame().extents.height() << " at " << mainFrame().extents.x()
        << "," << mainFrame().extents.y();
    ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections")));
    // Réglages is last; Modèles, then Statistiques, above it.
    for (const char* key : {"End", "Up", "Up"}) {
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(key)));
        test::spinFor(300ms);
    }
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const std::vector<test::AtspiNode> nodes = tree();
            const test::AtspiNode* item = shownNode(nodes, QStringLiteral("list item"), QStringLiteral("Statistiques"));
            return item && item->has("selected");
        },
        10s));
    // The page's last section is there before the walk.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            for (const test::AtspiNode& node : tree())
                if (node.role == QLatin1String("label") && node.name.startsWith(QLatin1String("Classement mondial")))
                    return true;
            return false;
        },
        20s))
        << "the page never showed its leaderboard";

    const QRect window = mainFrame().extents;
    QStringList read;
    bool back = false;
    for (int i = 0; i < 40 && !back; ++i) {
        const QString before = focusedNode().name;
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Tab")));
        test::AtspiNode now;
        ASSERT_TRUE(test::spinUntil(
            [&] {
                now = focusedNode();
                return !now.name.isEmpty() && now.name != before;
            },
            5s))
            << "Tab went nowhere after « " << qPrintable(before) << " »";
        back = now.name == QLatin1String("Sections") || now.role == QLatin1String("list item")
            || now.role == QLatin1String("list");
        if (back)
            break;
        read << now.name;
        EXPECT_TRUE(window.contains(now.extents))
            << "« " << qPrintable(now.name.left(60)) << " » has the keyboard out of sight";
        EXPECT_FALSE(now.name.trimmed().isEmpty());
    }
    ASSERT_TRUE(back) << "Tab never came back to the sidebar";
    ASSERT_FALSE(read.isEmpty()) << "Tab reaches nothing on the page";
    EXPECT_TRUE(read.first().startsWith(QStringLiteral("Temps économisé"))) << qPrintable(read.join(u'\n'));
    EXPECT_TRUE(read.last().startsWith(QLatin1String("Classement mondial"))) << qPrintable(read.join(u'\n'));
    const auto reached = [&](const char* start) {
        return std::any_of(read.begin(), read.end(),
                           [&](const QString& r) { return r.startsWith(QString::fromUtf8(start)); });
    };
    for (const char* section : {"Mots par mois", "Coûts API estimés", "Empreinte carbone"})
        EXPECT_TRUE(reached(section)) << section << " is never read:\n" << qPrintable(read.join(u'\n'));

    // Back on the last section, PageUp scrolls the page up.
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("shift+Tab")));
    ASSERT_TRUE(
        test::spinUntil([&] { return focusedNode().name.startsWith(QLatin1String("Classement mondial")); }, 5s));
    const int y = focusedNode().extents.y();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Prior")));
    EXPECT_TRUE(test::spinUntil([&] { return focusedNode().extents.y() > y; }, 5s)) << "PageUp did not scroll the page";
}

} // namespace tirn

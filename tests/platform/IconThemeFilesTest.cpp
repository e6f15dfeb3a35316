/*
 * Tests how IconThemeFiles finds an icon's file by name and size, and what size of image it makes
 * from that file. The fixture builds small icon folders below the test environment's root, with
 * sizes and inheritance chosen so that each search rule has a picture that proves it. One test
 * compares the paths found, the other the dimensions of the images loaded, both through the same
 * files member.
 */
#include "platform/linux/IconThemeFiles.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace tirn {

namespace {

QString iconRoot(const char* base)
{
    return QDir(test::TestEnvironment::root()).filePath(QStringLiteral("icon-folders/") + QString::fromUtf8(base));
}

void writeIconFile(const QString& path, const QByteArray& contents)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
}

// The suffix of the path decides the format saved, PNG or XPM here. The folder is made first
// because saving does not create it.
void writePicture(const QString& path, int side)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QImage picture(side, side, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path));
}

// Its natural size is 16 by 16, so an image of 24 by 24 shows that the size asked for was used.
const QByteArray kDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#2a7\"/></svg>";

// Two icon folders (the user's, then the system's), a theme that inherits another, hicolor, and
// the unthemed pictures.
class IconThemeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ours also names itself in Inherits, so the search has to cope with a theme that leads
        // back to itself. The two fixed sizes leave a gap between 16 and 64, where the nearest one
        // must be chosen, and the scalable folder covers 8 to 512.
        writeIconFile(iconRoot("user") + QStringLiteral("/Ours/index.theme"),
                      "[Icon Theme]\nName=Ours\nInherits=Parent,Ours\nDirectories=16x16/apps,64x64/apps,scalable/apps\n"
                      "[16x16/apps]\nSize=16\nType=Fixed\n[64x64/apps]\nSize=64\nType=Fixed\n"
                      "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        writeIconFile(iconRoot("system") + QStringLiteral("/Parent/index.theme"),
                      "[Icon Theme]\nName=Parent\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\n");
        // Neither Ours nor Parent inherits hicolor, so finding the fallback icon proves that it is
        // searched without being named.
        writeIconFile(iconRoot("system") + QStringLiteral("/hicolor/index.theme"),
                      "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n[32x32/apps]\nSize=32\nType=Fixed\n");
        writePicture(iconRoot("user") + QStringLiteral("/Ours/64x64/apps/big.png"), 64);
        writePicture(iconRoot("user") + QStringLiteral("/Ours/16x16/apps/both.png"), 16);
        writePicture(iconRoot("user") + QStringLiteral("/Ours/64x64/apps/both.png"), 64);
        // A theme's folders are searched in every icon folder, its index read from the first.
        writePicture(iconRoot("system") + QStringLiteral("/Ours/16x16/apps/small.png"), 16);
        writeIconFile(iconRoot("user") + QStringLiteral("/Ours/scalable/apps/drawn.svg"), kDrawing);
        writePicture(iconRoot("system") + QStringLiteral("/Parent/48x48/apps/inherited.png"), 48);
        // Parent has this icon at exactly 48 and Ours has it at 16 alone. A search that compared
        // sizes across themes would pick this one; the theme's own must win.
        writePicture(iconRoot("system") + QStringLiteral("/Parent/48x48/apps/worse.png"), 48);
        writePicture(iconRoot("user") + QStringLiteral("/Ours/16x16/apps/worse.png"), 16);
        writePicture(iconRoot("system") + QStringLiteral("/hicolor/32x32/apps/fallback.png"), 32);
        writePicture(iconRoot("pixmaps") + QStringLiteral("/unthemed.xpm"), 32);
        writePicture(iconRoot("elsewhere") + QStringLiteral("/picture.png"), 24);
    }

    // The fixture's members are built before SetUp() runs, so this object must not need the
    // folders to exist when it is constructed. The arguments are the theme, the icon folders in
    // search order, then the folders of unthemed pictures.
    IconThemeFiles files{QStringLiteral("Ours"), {iconRoot("user"), iconRoot("system")}, {iconRoot("pixmaps")}};
};

} // namespace

// Order of search comes before size: the theme itself, what it inherits, hicolor, then the
// unthemed pictures. Size decides within a theme: for 20 pixels, 16 is 4 away and 64 is 44 away,
// so the 16 pixel file is taken.
TEST_F(IconThemeFilesTest, AnIconIsFoundWhereTheDesktopLooksForIt)
{
    const struct {
        const char* label;
        QString name;
        int pixels;
        QString expected; // empty: none
    } cases[] = {
        {"the size asked for", QStringLiteral("both"), 64,
         iconRoot("user") + QStringLiteral("/Ours/64x64/apps/both.png")},
        {"the nearest size", QStringLiteral("both"), 20,
         iconRoot("user") + QStringLiteral("/Ours/16x16/apps/both.png")},
        {"the one size there is", QStringLiteral("big"), 24,
         iconRoot("user") + QStringLiteral("/Ours/64x64/apps/big.png")},
        {"in the system's copy of the theme", QStringLiteral("small"), 24,
         iconRoot("system") + QStringLiteral("/Ours/16x16/apps/small.png")},
        {"a drawing at any size", QStringLiteral("drawn"), 24,
         iconRoot("user") + QStringLiteral("/Ours/scalable/apps/drawn.svg")},
        {"in the theme inherited", QStringLiteral("inherited"), 24,
         iconRoot("system") + QStringLiteral("/Parent/48x48/apps/inherited.png")},
        {"the theme's own before its parent's better size", QStringLiteral("worse"), 48,
         iconRoot("user") + QStringLiteral("/Ours/16x16/apps/worse.png")},
        {"hicolor last", QStringLiteral("fallback"), 24,
         iconRoot("system") + QStringLiteral("/hicolor/32x32/apps/fallback.png")},
        {"unthemed", QStringLiteral("unthemed"), 24, iconRoot("pixmaps") + QStringLiteral("/unthemed.xpm")},
        {"named with its suffix", QStringLiteral("inherited.png"), 24,
         iconRoot("system") + QStringLiteral("/Parent/48x48/apps/inherited.png")},
        {"a file's path", iconRoot("elsewhere") + QStringLiteral("/picture.png"), 24,
         iconRoot("elsewhere") + QStringLiteral("/picture.png")},
        {"a missing file's path", iconRoot("elsewhere") + QStringLiteral("/gone.png"), 24, QString()},
        {"a name that climbs out", QStringLiteral("../../elsewhere/picture"), 24, QString()},
        {"a name of no icon", QStringLiteral("nothing"), 24, QString()},
        {"no name", QString(), 24, QString()},
    };
    // Qt treats a null and an empty QString as equal, so either one from find() counts as no icon.
    for (const auto& c : cases)
        EXPECT_EQ(files.find(c.name, c.pixels), c.expected) << c.label;
}

// Pictures are reduced but not enlarged: 64 becomes 24, while 16 stays 16 when 24 is asked for. A
// drawing has no pixels to blow up, so it comes at 24 whatever its natural size.
TEST_F(IconThemeFilesTest, ImagesComeAtMostAtTheSizeAskedForDrawingsAtIt)
{
    const struct {
        const char* name;
        int pixels;
        QSize expected;
    } cases[] = {
        {"big", 24, {24, 24}},      // made smaller
        {"small", 24, {16, 16}},    // never blown up
        {"drawn", 24, {24, 24}},    // drawn at the size
        {"unthemed", 24, {24, 24}}, // XPM read too
        {"nothing", 24, {0, 0}},    // none
    };
    for (const auto& c : cases) {
        // An icon that is not found gives a null image, whose size is 0 by 0, so the same
        // comparison covers that case.
        const QImage image = files.image(QString::fromUtf8(c.name), c.pixels);
        EXPECT_EQ(image.size(), c.expected) << c.name;
    }
}

} // namespace tirn

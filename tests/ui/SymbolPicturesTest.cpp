// Every symbol a screen names is drawn from what the program ships, whatever icon theme the
// desktop has (here: none at all), and no two of them look the same.
#include "support/TestEnvironment.h"
#include "ui/common/IconPicker.h"
#include "ui/common/SymbolIcons.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// Dotted names in the screens' sources that are settings keys, file names or application ids,
// not symbols.
bool isNotASymbol(const QString& name)
{
    static const QRegularExpression other(QStringLiteral("^(tirn|murmelbrook|com|org|io|net)\\.|\\.(json|onnx|txt|svg|"
                                                         "png|wav|m4a|mp3|sqlite|store|desktop|qrc|log|en)$"));
    return other.match(name).hasMatch();
}

// The symbol names the screens spell out: every dotted name in a string of src/ui and src/app,
// and every name handed straight to a function that draws a symbol.
QSet<QString> symbolNamesInSources()
{
    static const QRegularExpression dotted(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\""));
    // (The release notes' table starts each item with its kind's letter, then its symbol.)
    static const QRegularExpression handed(QStringLiteral(
        "(?:(?:SymbolIcons::\\w+|SymbolGlyph::pixmap|SymbolPainter::\\w+|StatsFormat::symbol|EmptyStateView|"
        "HUDSymbolButton|symbolLabel|addCard|WhatsNewCapsule)\\(|\\{[A-Z], "
        ")(?:QStringLiteral\\()?\"([a-z][a-z0-9.]*)\""));
    QSet<QString> names;
    for (const char* folder : {"src/ui", "src/app"}) {
        QDirIterator files(test::TestEnvironment::sourceDir() + QLatin1Char('/') + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpression* pattern : {&dotted, &handed}) {
                auto matches = pattern->globalMatch(text);
                while (matches.hasNext()) {
                    const QString name = matches.next().captured(1);
                    if (!isNotASymbol(name))
                        names.insert(name);
                }
            }
        }
    }
    return names;
}

// The symbol in `colour` on a transparent square.
QImage symbolPicture(const QString& name, const QColor& colour, int side = 32)
{
    return SymbolIcons::glyph(name, colour, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

// How many pixels are drawn, and how many of those are drawn in another colour than `colour`.
struct SymbolInk {
    int drawn = 0;
    int offColour = 0;
};

SymbolInk symbolInkOf(const QImage& image, const QColor& colour)
{
    SymbolInk ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            ++ink.drawn;
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) > 60)
                ++ink.offColour;
        }
    return ink;
}

// How many pixels of the two pictures differ clearly in coverage.
int differingSymbolPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96)
                ++count;
    return count;
}

// A sheet of every symbol with its name, for a person to look at.
void saveSymbolSheet(const QStringList& names, const QColor& ink, const QColor& paper, const QString& file)
{
    const int columns = 8, cellWidth = 150, cellHeight = 64;
    QImage sheet(columns * cellWidth, int((names.size() + columns - 1) / columns) * cellHeight, QImage::Format_ARGB32);
    sheet.fill(paper);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    p.setPen(ink);
    for (int i = 0; i < names.size(); ++i) {
        const QRect cell((i % columns) * cellWidth, (i / columns) * cellHeight, cellWidth, cellHeight);
        p.drawImage(cell.center().x() - 16, cell.top() + 6, symbolPicture(names.at(i), ink));
        p.drawText(cell.adjusted(2, 0, -2, -3), Qt::AlignHCenter | Qt::AlignBottom, names.at(i));
    }
    p.end();
    QDir().mkpath(test::TestEnvironment::screenshotDir());
    sheet.save(QDir(test::TestEnvironment::screenshotDir()).filePath(file));
}

} // namespace

TEST(SymbolPictures, EveryNameTheScreensUseIsDrawnFromWhatTheProgramShipsAndUnlikeEveryOther)
{
    // No icon theme anywhere: what is drawn must come from the program itself.
    QTemporaryDir nothing;
    QIcon::setThemeSearchPaths({nothing.path()});
    QIcon::setFallbackSearchPaths({nothing.path()});
    QIcon::setThemeName(QStringLiteral("tirn-no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("tirn-no-such-theme"));

    const QStringList shipped = SymbolIcons::names();
    const QSet<QString> shippedSet(shipped.begin(), shipped.end());
    QSet<QString> used = symbolNamesInSources();
    for (const auto& category : IconPicker::catalogue())
        for (const QString& name : category.icons)
            used.insert(name);
    ASSERT_GT(used.size(), 200);
    for (const QString& name : used)
        EXPECT_TRUE(shippedSet.contains(name)) << "not shipped: " << name.toStdString();

    QStringList all = shipped;
    std::sort(all.begin(), all.end());
    const QColor light(0x1d, 0x1d, 0x1f), dark(0xf5, 0xf5, 0xf7), accent(0x0a, 0x84, 0xff);
    QList<QImage> pictures;
    for (const QString& name : all) {
        ASSERT_TRUE(SymbolIcons::knows(name)) << name.toStdString();
        // Something is drawn, in the colour asked for (light text, dark text, the accent), and it
        // is a symbol, not a filled square.
        for (const QColor& colour : {light, dark, accent}) {
            const SymbolInk ink = symbolInkOf(symbolPicture(name, colour), colour);
            EXPECT_GT(ink.drawn, 24) << name.toStdString();
            EXPECT_LT(ink.drawn, 32 * 32 * 3 / 4) << name.toStdString();
            EXPECT_EQ(ink.offColour, 0) << name.toStdString();
        }
        EXPECT_FALSE(SymbolIcons::icon(name).isNull()) << name.toStdString();
        pictures.append(symbolPicture(name, light));
    }
    for (qsizetype i = 0; i < all.size(); ++i)
        for (qsizetype j = i + 1; j < all.size(); ++j)
            EXPECT_GT(differingSymbolPixels(pictures.at(i), pictures.at(j)), 12)
                << all.at(i).toStdString() << " and " << all.at(j).toStdString() << " look the same";

    // A name nobody ships draws nothing and has no icon.
    EXPECT_FALSE(SymbolIcons::knows(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_EQ(symbolInkOf(symbolPicture(QStringLiteral("no.such.symbol"), light), light).drawn, 0);

    saveSymbolSheet(all, light, Qt::white, QStringLiteral("symbols-light.png"));
    saveSymbolSheet(all, dark, QColor(0x1e, 0x1e, 0x1e), QStringLiteral("symbols-dark.png"));
}

} // namespace tirn

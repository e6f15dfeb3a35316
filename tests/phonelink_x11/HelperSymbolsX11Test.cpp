// The phone-link page draws each of its symbols, and a tablet does not look like a phone.
#include "phonelink/ReceiverFixture.h"
#include "support/WindowPicture.h"
#include "ui/phonelink/PhoneLinkView.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// The picture of a symbol row (the rows keep their symbol's name), as drawn.
QImage helperRowGlyph(QWidget& row)
{
    // The text label is recognised by its name and the first other label is taken as the symbol.
    // The common format lets two glyphs be compared pixel by pixel. A row without such a label
    // gives a null image, which counts as zero drawn pixels.
    for (QLabel* label : row.findChildren<QLabel*>())
        if (label->objectName() != QLatin1String("text"))
            return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    return {};
}

int drawnGlyphPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                ++count;
    return count;
}

} // namespace

using HelperSymbolsX11Test = ReceiverFixture;

TEST_F(HelperSymbolsX11Test, EverySymbolOfThePageIsDrawnAndATabletIsNotAPhone)
{
    // No icon theme: what the page shows comes from the program.
    QTemporaryDir nothing;
    // An empty folder and an unknown theme name leave theme lookups nothing to find. Both settings
    // belong to QIcon as a whole, so they are made before the page is built.
    QIcon::setThemeSearchPaths({nothing.path()});
    QIcon::setThemeName(QStringLiteral("tirn-no-such-theme"));

    // One phone of each type, and one whose type is not known, which the page is expected to draw
    // as a phone.
    const QList<HelperPairedPhone> phones{
        HelperPairedPhone{newDeviceID(), QStringLiteral("Téléphone"), Clock::now(), QStringLiteral("iphone")},
        HelperPairedPhone{newDeviceID(), QStringLiteral("Tablette"), Clock::now(), QStringLiteral("ipad")},
        HelperPairedPhone{newDeviceID(), QStringLiteral("Ancien"), Clock::now(), std::nullopt}};
    // Written before make() so that the receiver starts with these phones. No secrets are saved
    // for them, as nothing here sends a sealed request.
    SettingsSuite::standard().setData(QStringLiteral("tirn.mac.helper.phones"), HelperPairedPhone::encodeList(phones));
    PhoneLinkReceiver& r = make();
    r.setEnabled(true);
    r.startListener();
    PhoneLinkView view(r);
    view.resize(640, 600);
    view.show();
    spinFor(100ms);

    QHash<QString, QImage> glyphs;
    QStringList shown;
    for (QWidget* row : view.findChildren<QWidget*>()) {
        // Rows are recognised by their "symbol" property; a widget without it gives an empty
        // string and is skipped.
        const QString symbol = row->property("symbol").toString();
        if (symbol.isEmpty())
            continue;
        const QImage glyph = helperRowGlyph(*row);
        shown.append(symbol);
        EXPECT_GT(drawnGlyphPixels(glyph), 20) << symbol.toStdString();
        // The two rows with "iphone" share one entry here, the later replacing the earlier, while
        // the list of shown symbols keeps both.
        glyphs.insert(symbol, glyph);
    }
    // Sorted so that the order of the rows on the page does not matter. The four names are the
    // state row's antenna, the tablet, and "iphone" twice: the phone and the device of unknown
    // type.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"antenna.radiowaves.left.and.right", "ipad", "iphone", "iphone"}));
    ASSERT_TRUE(glyphs.contains(QStringLiteral("ipad")) && glyphs.contains(QStringLiteral("iphone")));
    // Different names are not enough: the pictures themselves must differ, which would fail if
    // both types fell back to one drawing.
    EXPECT_NE(glyphs.value(QStringLiteral("ipad")), glyphs.value(QStringLiteral("iphone")));

    // The pair button carries its symbol too.
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Jumeler un appareil…")) {
            EXPECT_GT(drawnGlyphPixels(button->icon().pixmap(16, 16).toImage()), 20);
        }
    }
    saveWindowPicture(view, QStringLiteral("helper-symbols.png"));
}

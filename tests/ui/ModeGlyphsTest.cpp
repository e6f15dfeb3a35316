// The badges, glyph labels and pickers of modes and prompt presets.
#include "model/PromptPreset.h"
#include "model/TranscriptionMode.h"
#include "ui/common/ColorSwatchPicker.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/IconPicker.h"
#include "ui/common/ModeIconBadge.h"
#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// The emoji in these tests are spelled as UTF-8 bytes, which keeps the invisible selector
// characters readable in the source; they have to be decoded as UTF-8 to become one text.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// How many pixels of the picture are clearly coloured (not a shade of grey).
int colouredPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Both values run from 0 to 255. The alpha limit drops the transparent ground and
            // faint edges; the saturation limit drops greys, whose saturation is 0. Opaque pure
            // red has 255 for both and is counted.
            if (c.alpha() > 200 && c.hsvSaturation() > 120)
                ++count;
        }
    return count;
}

} // namespace

TEST(ModeGlyphs, TheEmojiOfARecordIsItsFirstCharacterWhenThatIsAnEmoji)
{
    // Each case goes through both GlyphLabel::emojiCharacter and a badge given a whole mode, and
    // the two must agree. An empty second field means that no emoji is drawn. Blanks around the
    // emoji are ignored, and a sequence of several code points counts as one character.
    const struct {
        const char* emoji;
        std::optional<const char*> drawn;
    } cases[] = {
        {"   \xE2\x9D\xA4\xEF\xB8\x8F   ", "\xE2\x9D\xA4\xEF\xB8\x8F"}, // red heart with the emoji selector
        {"\xE2\x9D\xA4", std::nullopt},                                 // the heart alone: text presentation
        {"1", std::nullopt},
        {"a", std::nullopt},
        {"1\xEF\xB8\x8F\xE2\x83\xA3", "1\xEF\xB8\x8F\xE2\x83\xA3"}, // keycap one
        {"\xF0\x9F\x98\x80 mot", "\xF0\x9F\x98\x80"},               // grinning face, then a word
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"AB", std::nullopt},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}, // thumbs up with a skin tone
    };
    for (const auto& c : cases) {
        const std::optional<QString> expected = c.drawn ? std::optional<QString>(u(*c.drawn)) : std::nullopt;
        EXPECT_EQ(GlyphLabel::emojiCharacter(u(c.emoji)), expected) << c.emoji;
        // A new badge for each case, so that an emoji left from the case before cannot hide a
        // failure.
        ModeIconBadge badge(28, 7);
        TranscriptionMode mode(QStringLiteral("Mode"));
        mode.emoji = u(c.emoji);
        badge.setMode(&mode);
        EXPECT_EQ(badge.emojiCharacter(), expected) << c.emoji;
        // The symbol is kept whether or not an emoji stands in front of it, so it is there to fall
        // back on.
        EXPECT_EQ(badge.symbol(), QStringLiteral("waveform"));
    }
    EXPECT_FALSE(GlyphLabel::emojiCharacter(std::nullopt));
    EXPECT_FALSE(GlyphLabel::isEmoji(QString()));
    EXPECT_TRUE(GlyphLabel::isEmoji(u("\xF0\x9F\x98\x80")));
    EXPECT_FALSE(GlyphLabel::isEmoji(u("\xE2\x9D\xA4")));
}

TEST(ModeGlyphs, AGlyphLabelShowsTheEmojiAndTitleOrTheSymbolBeforeTheTitle)
{
    // Only the first character of the emoji text is used: "mot" is dropped and the title follows
    // after a space. With an emoji in the text there is no icon beside it.
    const GlyphLabel face(QStringLiteral("Titre"), QStringLiteral("star"), u("\xF0\x9F\x98\x80 mot"));
    EXPECT_EQ(face.text(), u("\xF0\x9F\x98\x80 Titre"));
    EXPECT_TRUE(face.icon().isNull());

    // A preset without an emoji takes the symbol "wand.and.stars" as its icon and leaves the title
    // unchanged.
    PromptPreset bare(QStringLiteral("Résumé & plan"), QStringLiteral("Résume."), 0);
    const GlyphLabel preset = GlyphLabel::forPreset(bare);
    EXPECT_EQ(preset.text(), QStringLiteral("Résumé & plan"));
    EXPECT_EQ(preset.symbol(), QStringLiteral("wand.and.stars"));
    EXPECT_FALSE(preset.icon().isNull());
    QAction action;
    preset.apply(&action);
    // In the text of an action a single ampersand marks the shortcut letter and would vanish, so
    // apply() doubles it. The label's own text keeps the single one.
    EXPECT_EQ(action.text(), QStringLiteral("Résumé && plan"));

    // An emoji made of blanks is set but holds nothing to draw, and counts as none.
    bare.emoji = QStringLiteral("   ");
    EXPECT_EQ(GlyphLabel::forPreset(bare).text(), QStringLiteral("Résumé & plan"));
    // A symbol nobody draws gives no icon at all rather than a stand-in.
    EXPECT_TRUE(GlyphLabel(QStringLiteral("X"), QStringLiteral("no.such.symbol"), std::nullopt).icon().isNull());
}

TEST(ModeGlyphs, ColourKeysOutsideThePaletteFallBackAndAreTheirOwnLabel)
{
    const QPalette palette = QApplication::palette();
    ModeIconBadge badge(28, 7);
    // Keys are compared exactly, so "Blue" and "RED" are as unknown as "turquoise". "default" is
    // no palette colour either: it gets the same fallback, highlight for the symbol and base for
    // the background.
    for (const char* key : {"default", "Blue", "RED", "", "turquoise"}) {
        badge.setGlyph(QStringLiteral("waveform"), std::nullopt, QString::fromLatin1(key), QString::fromLatin1(key));
        EXPECT_EQ(badge.foregroundColor(), palette.color(QPalette::Highlight)) << key;
        EXPECT_EQ(badge.backgroundColor(), palette.color(QPalette::Base)) << key;
        EXPECT_FALSE(ColorSwatchPicker::color(QString::fromLatin1(key))) << key;
    }
    // An unknown key is shown as it is, while "default" and the palette keys have a French label.
    EXPECT_EQ(ColorSwatchPicker::label(QStringLiteral("Blue")), QStringLiteral("Blue"));
    EXPECT_EQ(ColorSwatchPicker::label(QStringLiteral("turquoise")), QStringLiteral("turquoise"));
    EXPECT_EQ(ColorSwatchPicker::label(QStringLiteral("default")), QStringLiteral("Par défaut"));
    EXPECT_EQ(ColorSwatchPicker::label(QStringLiteral("teal")), QStringLiteral("Sarcelle"));

    // The symbol colour comes before the background colour. Two different keys are needed to show
    // this, as the loop above passes the same key twice.
    badge.setGlyph(QStringLiteral("waveform"), std::nullopt, QStringLiteral("red"), QStringLiteral("blue"));
    EXPECT_EQ(badge.foregroundColor(), *ColorSwatchPicker::color(QStringLiteral("red")));
    EXPECT_EQ(badge.backgroundColor(), *ColorSwatchPicker::color(QStringLiteral("blue")));
    // The second argument chooses between two shades of the same key, and they must differ.
    EXPECT_NE(*ColorSwatchPicker::color(QStringLiteral("blue"), false),
              *ColorSwatchPicker::color(QStringLiteral("blue"), true));

    // No swatch is ringed for a key of another case.
    ColorSwatchPicker picker(7);
    picker.setSelection(QStringLiteral("Blue"));
    // The loop includes the "default" cell: an unknown key does not ring that one in its place.
    for (QWidget* cell : picker.cells())
        EXPECT_FALSE(cell->property("selected").toBool()) << cell->property("colorKey").toString().toStdString();
}

TEST(ModeGlyphs, ThePaletteAndTheSwatchesInOrder)
{
    QStringList keys;
    for (const auto& entry : ColorSwatchPicker::palette())
        keys.append(entry.key);
    EXPECT_EQ(keys,
              (QStringList{"blue", "teal", "cyan", "green", "mint", "yellow", "orange", "red", "pink", "purple",
                           "indigo", "brown", "gray"}));
    ColorSwatchPicker picker(7);
    // The 13 palette colours plus the "default" cell in front, so palette entry n sits in cell n +
    // 1.
    ASSERT_EQ(picker.cells().size(), 14);
    EXPECT_EQ(picker.cells()[0]->property("colorKey").toString(), QStringLiteral("default"));
    EXPECT_EQ(picker.cells()[0]->accessibleName(), QStringLiteral("Par défaut"));
    EXPECT_TRUE(picker.cells()[0]->property("selected").toBool());
    for (int i = 1; i < 14; ++i)
        EXPECT_FALSE(picker.cells()[i]->property("selected").toBool());

    QStringList picked;
    QObject::connect(&picker, &ColorSwatchPicker::picked, [&](const QString& key) { picked.append(key); });
    // Cell 8 is palette entry 7, counted from 0: red.
    static_cast<QToolButton*>(picker.cells()[8])->click();
    static_cast<QToolButton*>(picker.cells()[0])->click();
    EXPECT_EQ(picked, (QStringList{"red", "default"}));
    // Clicking only reports: the caller decides what becomes the selection.
    EXPECT_EQ(picker.selection(), QStringLiteral("default"));
}

TEST(ModeGlyphs, TheCatalogueHas128DistinctSymbolsThatEachHaveADrawing)
{
    const auto& catalogue = IconPicker::catalogue();
    // Fatal on failure, because front(), back() and the index 9 below need the entries to be
    // there.
    ASSERT_EQ(catalogue.size(), 13u);
    EXPECT_EQ(catalogue.front().title, QStringLiteral("Voix & dictée"));
    EXPECT_EQ(catalogue.back().title, QStringLiteral("Système & sécurité"));
    EXPECT_EQ(catalogue.front().icons.front(), QStringLiteral("waveform"));
    EXPECT_TRUE(catalogue[9].icons.contains(QStringLiteral("wand.and.stars")));
    // The total counts every entry and the set only different names. Both being 128 means that no
    // symbol is listed twice, not even in two categories.
    QSet<QString> seen;
    int total = 0;
    for (const auto& category : catalogue) {
        for (const QString& name : category.icons) {
            ++total;
            seen.insert(name);
            // Drawn from what the program ships: the test process has no icon theme at all.
            const QPixmap drawn = SymbolIcons::glyph(name, Qt::red, 24);
            EXPECT_GT(colouredPixels(drawn.toImage()), 20) << name.toStdString();
            // Said in words to a screen reader, never as the symbol's name.
            EXPECT_NE(IconPicker::spokenName(name), name);
        }
    }
    EXPECT_EQ(total, 128);
    EXPECT_EQ(seen.size(), 128);

    // A name nobody knows draws nothing.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this fill, leftovers could be counted as
    // drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The return value says whether something was drawn. The unknown name comes first, on the same
    // image that then receives the waveform.
    EXPECT_FALSE(SymbolIcons::paint(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 24, 24), Qt::red));
    EXPECT_TRUE(SymbolIcons::paint(painter, QStringLiteral("waveform"), QRectF(0, 0, 24, 24), Qt::red));
    // Painting has to be finished before the image is read.
    painter.end();
    EXPECT_GT(colouredPixels(image), 0);
}

TEST(ModeGlyphs, TheIconGridMarksOnlyTheSelectedSymbolAndReportsClicks)
{
    IconPicker picker;
    // Neither an empty selection nor an unknown name may mark a cell, not even the first one.
    for (const QString& selection : {QString(), QStringLiteral("not.in.catalogue")}) {
        picker.setSelection(selection);
        for (const auto& category : IconPicker::catalogue())
            for (const QString& name : category.icons)
                EXPECT_FALSE(picker.cell(name)->property("selected").toBool());
    }
    picker.setSelection(QStringLiteral("heart"));
    EXPECT_TRUE(picker.cell(QStringLiteral("heart"))->property("selected").toBool());
    // Selecting another symbol must also take the mark off the old one.
    picker.setSelection(QStringLiteral("star"));
    EXPECT_FALSE(picker.cell(QStringLiteral("heart"))->property("selected").toBool());
    EXPECT_TRUE(picker.cell(QStringLiteral("star"))->property("selected").toBool());
    QStringList picked;
    QObject::connect(&picker, &IconPicker::picked, [&](const QString& name) { picked.append(name); });
    // "star" is already selected and its click is reported all the same. The picker does not
    // filter repeats; the mode editor does that, when it saves nothing for the symbol already in
    // place.
    picker.cell(QStringLiteral("star"))->click();
    picker.cell(QStringLiteral("leaf"))->click();
    EXPECT_EQ(picked, (QStringList{"star", "leaf"}));
}

TEST(ModeGlyphs, ABadgeOf28DrawsItsGlyphAt15Point4AndAColourEmojiInColour)
{
    ModeIconBadge badge(28, 7);
    // The glyph takes 0.55 of the side: 28 × 0.55 = 15.4 and 56 × 0.55 = 30.8. The second
    // constructor argument has no part in it.
    EXPECT_DOUBLE_EQ(badge.glyphSize(), 15.4);
    EXPECT_DOUBLE_EQ(ModeIconBadge(56, 12).glyphSize(), 30.8);
    EXPECT_EQ(badge.size(), QSize(28, 28));

    // The grey background and the default symbol colour are left out of the count: only an
    // emoji drawn in colour makes coloured pixels here.
    badge.setGlyph(QStringLiteral("no.such.symbol"), u(" \xE2\x9D\xA4\xEF\xB8\x8F "), QStringLiteral("gray"),
                   QStringLiteral("gray"));
    EXPECT_GT(colouredPixels(badge.grab().toImage()), 10) << "the heart is drawn with the colour emoji font";
    // The same heart without its selector is plain text, so the badge turns to the symbol, finds
    // no drawing for it and stays grey.
    badge.setGlyph(QStringLiteral("no.such.symbol"), u("\xE2\x9D\xA4"), QStringLiteral("gray"), QStringLiteral("gray"));
    EXPECT_EQ(colouredPixels(badge.grab().toImage()), 0) << "the lone heart is not an emoji and the symbol is unknown";
}

} // namespace tirn

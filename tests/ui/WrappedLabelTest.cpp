// A wrapped label that remembers its heights answers as a plain wrapped label does, at every
// width, and measures afresh once its text, font or margins change.
#include "ui/common/WrappedLabel.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tirn {

namespace {

const QString kLongExplanation = QStringLiteral(
    "Quand la voix est faible (chuchotée) ou le bruit ambiant constant, l'amélioration IA est appliquée même si "
    "le mode ne l'active pas, et le texte de la dictée part alors chez le fournisseur d'IA.");

// The height a plain wrapped label with the same text, font and margins takes at `width`.
int plainHeight(const WrappedLabel& label, int width)
{
    QLabel plain(label.text());
    plain.setWordWrap(true);
    plain.setFont(label.font());
    plain.setContentsMargins(label.contentsMargins());
    return plain.heightForWidth(width);
}

} // namespace

TEST(WrappedLabelTest, ItsHeightsAreAPlainWrappedLabelsAndFollowEachChange)
{
    WrappedLabel label(kLongExplanation);
    EXPECT_TRUE(label.wordWrap());
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"none", [] {}},
        {"a shorter text", [&] { label.setText(QStringLiteral("Un mot.")); }},
        {"a longer text", [&] { label.setText(kLongExplanation + QLatin1Char(' ') + kLongExplanation); }},
        {"a larger font",
         [&] {
             QFont font = label.font();
             font.setPointSizeF(font.pointSizeF() * 1.6);
             label.setFont(font);
         }},
        {"wider margins", [&] { label.setContentsMargins(30, 4, 30, 4); }},
    };
    for (const auto& c : changes) {
        c.apply();
        // Each width asked twice: measured, then remembered.
        for (int round = 0; round < 2; ++round)
            for (const int width : {120, 240, 480, 900})
                EXPECT_EQ(label.heightForWidth(width), plainHeight(label, width)) << c.change << " at " << width;
    }
    // The narrower the label, the taller.
    EXPECT_GT(label.heightForWidth(120), label.heightForWidth(900));
}

} // namespace tirn

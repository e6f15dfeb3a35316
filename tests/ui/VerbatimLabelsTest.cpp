// Texts that come from outside (names typed on a phone, a mode named on another computer, an
// imported file) read as typed wherever a label shows them: screens, message boxes, tool tips.
#include "ui/common/VerbatimLabels.h"

#include "support/Await.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kMarkedName = QStringLiteral("Courriel <b>formel</b> de <i>Léa</i>");

QLabel* shownToolTip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return static_cast<QLabel*>(w);
    return nullptr;
}

} // namespace

TEST(VerbatimLabelsTest, EveryLabelLeftToTheGuessShowsItsTextAsTyped)
{
    VerbatimLabels::install();
    VerbatimLabels::install(); // once is enough; twice changes nothing

    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* guessed = new QLabel(kMarkedName, &page);
    auto* later = new QLabel(&page);
    auto* rich = new QLabel(QStringLiteral("<b>Aide</b>"), &page);
    rich->setTextFormat(Qt::RichText);
    for (QLabel* label : {guessed, later, rich})
        layout->addWidget(label);
    page.show();
    later->setText(kMarkedName);

    const std::vector<std::tuple<const char*, QLabel*, Qt::TextFormat>> labels = {
        {"set before it is shown", guessed, Qt::PlainText},
        {"set once shown", later, Qt::PlainText},
        {"asked for rich text", rich, Qt::RichText},
    };
    for (const auto& [name, label, format] : labels) {
        SCOPED_TRACE(name);
        EXPECT_EQ(label->textFormat(), format);
    }
    // The markup takes room as characters: wider than the bold words alone.
    QLabel reference(QStringLiteral("Courriel formel de Léa"));
    EXPECT_GT(guessed->sizeHint().width(), reference.sizeHint().width());
}

TEST(VerbatimLabelsTest, AMessageBoxAndAToolTipShowTheNameAsTyped)
{
    VerbatimLabels::install();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Supprimer ?"), kMarkedName, QMessageBox::Cancel);
    box.setInformativeText(kMarkedName);
    box.show();
    int withName = 0;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->text().contains(QStringLiteral("<b>")))
            continue;
        ++withName;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(withName, 2);

    QWidget anchor;
    anchor.show();
    QToolTip::showText(anchor.mapToGlobal(QPoint(5, 5)), kMarkedName, &anchor);
    ASSERT_TRUE(test::spinUntil([] { return shownToolTip() != nullptr; }, 2s));
    EXPECT_EQ(shownToolTip()->text(), kMarkedName);
    EXPECT_EQ(shownToolTip()->textFormat(), Qt::PlainText);
    QToolTip::hideText();
}

} // namespace tirn

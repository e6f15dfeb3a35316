/*
 * Checks what an eliding label shows against the text it holds, and that its menu action copies
 * all of that text. The first test runs a table of names through a 420-pixel row shared with a
 * button; it shows the row and processes events before measuring, because the widths come from the
 * layout. The second triggers the label's action directly, without showing the label, and reads
 * the clipboard.
 */
#include "ui/common/ElidedLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tirn {

// A name of any length beside a button: the button keeps its place, the name gives way with
// "…" and stays whole as the label's text; a name that fits shows as it is.
TEST(ElidedLabel, ALongNameGivesWayToTheControlsBesideItAndAShortOneShowsWhole)
{
    struct Case {
        const char* label;
        QString text;
        int lines;
        Qt::TextElideMode mode;
        bool elided;
    };
    // The 17 characters repeated 120 times make 2040, far more than three lines of a 420-pixel row
    // can hold.
    const QString longName = QString(QStringLiteral("Téléphone de Léa ")).repeated(120);
    const Case cases[] = {
        {"a short name", QStringLiteral("Normal"), 1, Qt::ElideRight, false},
        {"a name with accents", QStringLiteral("Dictée locale — Québec"), 1, Qt::ElideRight, false},
        {"a long name", longName, 1, Qt::ElideRight, true},
        {"a long name kept at both ends", longName + QStringLiteral("(presse-papier)"), 1, Qt::ElideMiddle, true},
        {"a long message on three lines", longName, 3, Qt::ElideRight, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* name = new ElidedLabel(c.text, c.lines, c.mode);
        auto* button = new QPushButton(QStringLiteral("Retirer"));
        layout->addWidget(name);
        layout->addWidget(button);
        row.resize(420, row.sizeHint().height());
        row.show();
        QApplication::processEvents();
        // The row's minimum width must not grow with the name, or the layout would refuse to
        // shrink to 420 pixels.
        EXPECT_LE(row.minimumSizeHint().width(), 420);
        EXPECT_LE(button->geometry().right(), row.width()) << "the button stays in the row";
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_EQ(name->text(), c.text);
        EXPECT_EQ(name->isElided(), c.elided);
        const QStringList lines = name->shownLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(int(lines.size()), c.lines);
        for (const QString& line : lines)
            EXPECT_LE(name->fontMetrics().horizontalAdvance(line), name->width());
        if (!c.elided) {
            // Only one-line cases reach this, so joining without a separator must give back the
            // exact text.
            EXPECT_EQ(lines.join(QString()), c.text);
            continue;
        }
        // Eliding in the middle keeps the end of the text, so the suffix must survive on the
        // single line; the other cases lose their end and close with "…".
        if (c.mode == Qt::ElideMiddle)
            EXPECT_TRUE(lines.front().endsWith(QStringLiteral("(presse-papier)"))) << qPrintable(lines.front());
        else
            EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
        // A label of several lines also needs the height for them at the width it was given.
        if (c.lines > 1) {
            EXPECT_GE(name->height(), name->heightForWidth(name->width()));
        }
    }
}

// What the label cannot show is kept for copy: its context menu copies the whole text.
TEST(ElidedLabel, ItsMenuCopiesTheWholeText)
{
    const QString text = QString(QStringLiteral("Erreur 400 : clé refusée. ")).repeated(100);
    ElidedLabel label(text, 3, Qt::ElideRight);
    label.resize(300, 60);
    ASSERT_EQ(label.actions().size(), 1);
    label.actions().front()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

} // namespace tirn

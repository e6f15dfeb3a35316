// The shared question before a deletion: safe by default, and wide enough for its title.
#include "ui/common/DestructiveConfirmation.h"

#include "support/Await.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

TEST(DestructiveConfirmationTest, AShortMessageStillLeavesTheTitleBarRoomForTheQuestion)
{
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    const QString title = QStringLiteral("Supprimer définitivement ce prompt ?");
    bool confirmed = false;
    QMessageBox* box = DestructiveConfirmation::open(&parent, title, QStringLiteral("Irréversible."), QStringLiteral("Supprimer"),
                                                     [&] { confirmed = true; });
    test::spinFor(50ms);
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title);
    EXPECT_GE(box->width(), titleWidth + 100);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Annuler")) << "Return keeps the data";
    box->reject();
    test::spinFor(20ms);
    EXPECT_FALSE(confirmed);
}

} // namespace tirn

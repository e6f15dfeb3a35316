// The names screen readers are given for buttons drawn as a symbol: their tool tip, or the
// action of a field's button, and never over a name the screen set on purpose.
#include "ui/common/AccessibleNames.h"

#include "support/Await.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

TEST(AccessibleNamesTest, ASymbolButtonIsNamedByItsToolTipUnlessTheScreenNamedIt)
{
    AccessibleNames::install();
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* plain = new QToolButton(&page);
    plain->setToolTip(QStringLiteral("Nouvelle entrée"));
    // A row's button, named with its item after its tool tip was set: the item stays.
    auto* row = new QToolButton(&page);
    row->setToolTip(QStringLiteral("Supprimer cette règle"));
    row->setAccessibleName(QStringLiteral("Supprimer cette règle — mail.example.com"));
    auto* field = new QLineEdit(&page);
    QAction* clear = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear->setToolTip(QStringLiteral("Effacer la recherche"));
    for (QWidget* w : std::initializer_list<QWidget*>{plain, row, field})
        layout->addWidget(w);
    page.show();
    test::spinFor(50ms);

    EXPECT_EQ(plain->accessibleName(), QStringLiteral("Nouvelle entrée"));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Supprimer cette règle — mail.example.com"));
    auto* fieldButton = field->findChild<QToolButton*>();
    ASSERT_NE(fieldButton, nullptr);
    EXPECT_EQ(fieldButton->accessibleName(), QStringLiteral("Effacer la recherche"));

    // A tool tip that changes renames the button the rule named, never the other.
    plain->setToolTip(QStringLiteral("Nouveau terme"));
    row->setToolTip(QStringLiteral("Retirer"));
    EXPECT_EQ(plain->accessibleName(), QStringLiteral("Nouveau terme"));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Supprimer cette règle — mail.example.com"));
}

} // namespace tirn

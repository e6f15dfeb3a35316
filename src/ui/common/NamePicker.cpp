#include "ui/common/NamePicker.h"

#include "ui/common/ElidedPickerStyle.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace tirn {

namespace {

// The characters the picker keeps room for at the least, and asks for at the most: a name
// longer than that does not take the room of the row's other texts.
constexpr int kLeastCharacters = 12;
constexpr int kMostCharacters = 40;

} // namespace

NamePicker::NamePicker(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

int NamePicker::widthFor(int characters) const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize contents(fontMetrics().averageCharWidth() * characters, QComboBox::sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this).width();
}

QSize NamePicker::sizeHint() const
{
    const QSize whole = QComboBox::sizeHint();
    return {std::min(whole.width(), widthFor(kMostCharacters)), whole.height()};
}

QSize NamePicker::minimumSizeHint() const
{
    const QSize whole = QComboBox::sizeHint();
    return {std::min(whole.width(), widthFor(kLeastCharacters)), whole.height()};
}

void NamePicker::showPopup()
{
    // A name too long for the list shows whole under the pointer.
    const int room = ElidedPickerStyle::menuLabelRoom(view()->fontMetrics());
    for (int i = 0; i < count(); ++i) {
        const QString name = itemText(i);
        const bool cut = view()->fontMetrics().horizontalAdvance(name) > room;
        setItemData(i, cut ? QVariant(name) : QVariant(), Qt::ToolTipRole);
    }
    QComboBox::showPopup();
    // Qt opens the list as wide as its longest name, moved left as far as the screen needs for
    // that width: narrowed, it goes back under the picker, within the screen.
    QWidget* popup = view()->window();
    const int widest = std::max(width(), widthFor(kMostCharacters));
    if (popup == window() || popup->width() <= widest)
        return;
    popup->resize(widest, popup->height());
    const QRect screen = this->screen()->availableGeometry();
    const int under = mapToGlobal(QPoint(0, 0)).x();
    popup->move(std::clamp(under, screen.left(), std::max(screen.left(), screen.right() + 1 - widest)), popup->y());
}

} // namespace tirn

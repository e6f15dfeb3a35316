#include "ui/common/ElidedPickerStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QToolTip>

namespace tirn {

ElidedPickerStyle::ElidedPickerStyle(QStyle* base) : QProxyStyle(base)
{
}

void ElidedPickerStyle::install()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || qobject_cast<ElidedPickerStyle*>(QApplication::style()))
        return;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    auto* style = new ElidedPickerStyle(base);
    QApplication::setStyle(style);
    app->installEventFilter(style);
}

QString ElidedPickerStyle::elided(const QStyleOptionComboBox& option, const QWidget* widget, const QStyle* style)
{
    // The room the common style gives the label: the edit field, less the icon and a pixel
    // on each side.
    const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, widget);
    int room = field.width() - 2;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    return option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, std::max(room, 0));
}

QString ElidedPickerStyle::shownText(const QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = box->currentText();
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    option.subControls = QStyle::SC_All;
    if (option.editable || !qobject_cast<const ElidedPickerStyle*>(QApplication::style()))
        return option.currentText;
    return elided(option, box, box->style());
}

void ElidedPickerStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (element != CE_ComboBoxLabel || !box || box->editable) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionComboBox shown(*box);
    shown.currentText = elided(*box, widget, widget ? widget->style() : this);
    QProxyStyle::drawControl(element, &shown, painter, widget);
}

bool ElidedPickerStyle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QProxyStyle::eventFilter(watched, event);
    const auto* box = qobject_cast<const QComboBox*>(watched);
    if (!box || !box->toolTip().isEmpty() || shownText(box) == box->currentText())
        return QProxyStyle::eventFilter(watched, event);
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), box->currentText(), const_cast<QComboBox*>(box));
    return true;
}

} // namespace tirn

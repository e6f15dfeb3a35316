#include "ui/common/SheetBounds.h"

#include "ui/common/ApplicationRule.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>

namespace tirn {

namespace {

const char* const kSheetBoundsName = "tirn-sheet-bounds";
// The sheet's own least and largest sizes, as it set them before the rule bounded it.
const char* const kOwnMinimum = "tirnSheetOwnMinimum";
const char* const kOwnMaximum = "tirnSheetOwnMaximum";

// The window a sheet stands over; none for a window of its own.
QWidget* windowUnder(const QDialog* sheet)
{
    QWidget* parent = sheet->parentWidget();
    return parent ? parent->window() : nullptr;
}

bool isSheet(const QObject* object)
{
    const auto* dialog = qobject_cast<const QDialog*>(object);
    return dialog && dialog->isWindow() && !qobject_cast<const QMessageBox*>(dialog) && windowUnder(dialog);
}

} // namespace

SheetBounds::SheetBounds(QObject* parent) : QObject(parent)
{
}

void SheetBounds::install()
{
    if (!installApplicationRule(QLatin1String(kSheetBoundsName), [](QObject* app) { return new SheetBounds(app); }))
        return;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isSheet(widget) && widget->isVisible())
            fit(static_cast<QDialog*>(widget));
}

void SheetBounds::fit(QDialog* sheet)
{
    QWidget* under = sheet ? windowUnder(sheet) : nullptr;
    if (!under)
        return;
    if (!sheet->property(kOwnMinimum).isValid()) {
        sheet->setProperty(kOwnMinimum, sheet->minimumSize());
        sheet->setProperty(kOwnMaximum, sheet->maximumSize());
    }
    // The window's inside: the sheet's frame is then no larger than the window's.
    const QSize room = under->size();
    const QSize least = sheet->property(kOwnMinimum).toSize().boundedTo(room);
    const QSize most = sheet->property(kOwnMaximum).toSize().boundedTo(room);
    if (sheet->minimumSize() != least)
        sheet->setMinimumSize(least);
    if (sheet->maximumSize() != most)
        sheet->setMaximumSize(most);
    if (sheet->width() > most.width() || sheet->height() > most.height())
        sheet->resize(sheet->size().boundedTo(most));
}

void SheetBounds::centre(QDialog* sheet)
{
    QWidget* under = sheet ? windowUnder(sheet) : nullptr;
    if (!under)
        return;
    // The inside over the window's inside: framed alike, the frames then lie one over the
    // other too, before the window manager has said what the sheet's frame is.
    const QRect inside = under->geometry();
    const QPoint offset((inside.width() - sheet->width()) / 2, (inside.height() - sheet->height()) / 2);
    sheet->setGeometry(QRect(inside.topLeft() + offset, sheet->size()));
}

void SheetBounds::keepOver(QDialog* sheet)
{
    if (!windowUnder(sheet)->frameGeometry().contains(sheet->frameGeometry()))
        centre(sheet);
}

bool SheetBounds::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && isSheet(watched)) {
        auto* sheet = static_cast<QDialog*>(watched);
        fit(sheet);
        // Over the middle of the window, rather than where the window manager or the size it
        // had before would put it.
        if (!sheet->testAttribute(Qt::WA_Moved))
            centre(sheet);
    } else if (event->type() == QEvent::Resize && isSheet(watched)) {
        // A sheet whose content grew once placed (what it shows came later) grows downwards from
        // where it stands: taken back over the window's middle when it would hang out of it.
        auto* sheet = static_cast<QDialog*>(watched);
        if (sheet->isVisible())
            keepOver(sheet);
    } else if (event->type() == QEvent::Resize && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()
               && !qobject_cast<QDialog*>(watched)) {
        // A window made smaller takes the sheets over it along, and back over it.
        auto* under = static_cast<QWidget*>(watched);
        for (QDialog* sheet : under->findChildren<QDialog*>()) {
            if (!sheet->isVisible() || !isSheet(sheet) || windowUnder(sheet) != under)
                continue;
            fit(sheet);
            keepOver(sheet);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tirn

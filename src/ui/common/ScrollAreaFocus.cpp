/*
 * Takes scroll areas out of the Tab order: install treats the widgets that exist, and the event
 * filter treats later ones as Qt polishes them.
 */
#include "ui/common/ScrollAreaFocus.h"

#include "ui/common/ApplicationRule.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>

namespace tirn {

namespace {

const char* const kScrollAreaFocusName = "tirn-scroll-area-focus";

void leaveTheTabChain(QObject* object)
{
    // Item views and text editors derive from QAbstractScrollArea, not QScrollArea, so the cast
    // leaves them alone.
    if (auto* area = qobject_cast<QScrollArea*>(object))
        area->setFocusPolicy(Qt::NoFocus);
}

} // namespace

ScrollAreaFocus::ScrollAreaFocus(QObject* parent) : QObject(parent)
{
}

void ScrollAreaFocus::install()
{
    if (!installApplicationRule(QLatin1String(kScrollAreaFocusName),
                                [](QObject* app) { return new ScrollAreaFocus(app); }))
        return;
    // These may have had their Polish event already, which the filter would then miss.
    for (QWidget* widget : QApplication::allWidgets())
        leaveTheTabChain(widget);
}

bool ScrollAreaFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish)
        leaveTheTabChain(watched);
    return QObject::eventFilter(watched, event);
}

} // namespace tirn

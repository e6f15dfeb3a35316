/*
 * Switches labels from Qt's guessed text format to plain text when they are polished, which
 * happens before a widget is first shown. Labels that exist at installation are converted in one
 * pass by install.
 */
#include "ui/common/VerbatimLabels.h"

#include "ui/common/ApplicationRule.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace tirn {

namespace {

const char* const kVerbatimLabelsName = "tirn-verbatim-labels";

void makeVerbatim(QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    // Only AutoText is replaced, so a format chosen explicitly stays.
    if (label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
}

} // namespace

VerbatimLabels::VerbatimLabels(QObject* parent) : QObject(parent)
{
}

void VerbatimLabels::install()
{
    if (!installApplicationRule(QLatin1String(kVerbatimLabelsName),
                                [](QObject* app) { return new VerbatimLabels(app); }))
        return;
    for (QWidget* widget : QApplication::allWidgets())
        makeVerbatim(widget);
}

bool VerbatimLabels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish)
        makeVerbatim(watched);
    // Polishing goes on as usual after the change.
    return QObject::eventFilter(watched, event);
}

} // namespace tirn

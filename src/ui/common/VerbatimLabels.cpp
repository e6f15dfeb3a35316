#include "ui/common/VerbatimLabels.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace tirn {

namespace {

const char* const kVerbatimLabelsName = "tirn-verbatim-labels";

void makeVerbatim(QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    if (label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
}

} // namespace

VerbatimLabels::VerbatimLabels(QObject* parent) : QObject(parent)
{
    setObjectName(QLatin1String(kVerbatimLabelsName));
}

void VerbatimLabels::install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<VerbatimLabels*>(QLatin1String(kVerbatimLabelsName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new VerbatimLabels(app));
    for (QWidget* widget : QApplication::allWidgets())
        makeVerbatim(widget);
}

bool VerbatimLabels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish)
        makeVerbatim(watched);
    return QObject::eventFilter(watched, event);
}

} // namespace tirn

#include "ui/shell/StoreHeldLine.h"

#include "base/Localization.h"
#include "model/store/ModelContainer.h"

namespace tirn {

StoreHeldLine::StoreHeldLine(ModelContainer& container, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("storeHeldLine"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text());
    setVisible(container.heldByAnotherWriter());
    connect(&container, &ModelContainer::heldByAnotherWriterChanged, this, &QWidget::setVisible);
}

QString StoreHeldLine::text()
{
    return L("Un autre programme tient les données de Tirn : ce que tu fais est gardé, et y sera enregistré dès "
             "qu'il les lâche.");
}

} // namespace tirn

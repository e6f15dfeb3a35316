/*
 * Keeps a label in step with two states of the store: held by another writer, or catching up with
 * ended runs. Either signal leads to a full reread of both states, so the order in which they
 * arrive does not matter.
 */
#include "ui/shell/StoreHeldLine.h"

#include "base/Localization.h"
#include "model/store/ModelContainer.h"

namespace tirn {

StoreHeldLine::StoreHeldLine(ModelContainer& container, QWidget* parent) : QLabel(parent), m_container(container)
{
    setObjectName(QStringLiteral("storeHeldLine"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Sets the starting state. Nothing can be connected to the needed signal yet, so this first
    // emission reaches no one.
    follow();
    connect(&container, &ModelContainer::heldByAnotherWriterChanged, this, &StoreHeldLine::follow);
    connect(&container, &ModelContainer::caughtUpWithEndedRuns, this, &StoreHeldLine::follow);
}

void StoreHeldLine::follow()
{
    const bool held = m_container.heldByAnotherWriter();
    const bool catchingUp = m_container.catchingUpWithEndedRuns();
    // The held message wins when both states are true. When neither is, the text set here stays
    // hidden.
    setText(held ? text() : catchingUpText());
    setVisible(held || catchingUp);
    Q_EMIT needed(held || catchingUp);
}

QString StoreHeldLine::catchingUpText()
{
    return L("Tirn finit d'enregistrer ce que sa dernière session avait laissé en attente : tes données "
             "s'affichent à mesure.");
}

QString StoreHeldLine::text()
{
    return L("Un autre programme tient les données de Tirn : ce que tu fais est gardé, et y sera enregistré dès "
             "qu'il les lâche.");
}

} // namespace tirn

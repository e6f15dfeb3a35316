/*
 * Opens the confirmation dialogs of the models page and passes a yes on to the backend. Each
 * method first records in the view that a question is up, then opens a box whose two buttons share
 * one settle callback. The callbacks may run after the method has returned, so they hold the view
 * weakly and the backend through its shared pointer.
 */
#include "base/Localization.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/models/ModelsView.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>

// The page's two deletions, each confirmed first with the safe answer as the default.

namespace tirn {

void ModelsView::requestDelete(PackageModel model)
{
    const std::shared_ptr<ModelsPageBackend> backend = m_backend;
    m_deleteRequest = ModelDeleteRequest{QUuid::createUuid(), m_backend->displayName(model),
                                         [backend, model] { backend->deleteModel(model); }};
    const QUuid id = m_deleteRequest->id;

    QPointer<ModelsView> self(this);
    // Only the request this dialog was opened for; a later press made a new one.
    const auto settle = [self, id](bool confirmed) {
        if (!self || !self->m_deleteRequest || self->m_deleteRequest->id != id)
            return;
        // Copied out before the reset, which destroys the stored request and the function inside
        // it; the copy keeps perform() callable once no question is pending.
        const ModelDeleteRequest request = *self->m_deleteRequest;
        self->m_deleteRequest.reset();
        if (confirmed)
            request.perform();
    };
    QMessageBox* box = DestructiveConfirmation::open(
        this, L("Supprimer ce modèle ?"),
        Localization::format(
            QStringLiteral("Seul « %@ » sera supprimé de cet ordinateur (les autres modèles NVIDIA sont "
                           "conservés). Tu pourras le retélécharger plus tard."),
            {m_deleteRequest->name}),
        L("Supprimer"), [settle] { settle(true); }, [settle] { settle(false); });
    box->setObjectName(QStringLiteral("confirmDelete"));
}

void ModelsView::askDeleteAll()
{
    // A flag without an id is enough here: there is no model to tell apart, and either answer
    // lowers it.
    m_confirmDeleteAll = true;
    QPointer<ModelsView> self(this);
    const std::shared_ptr<ModelsPageBackend> backend = m_backend;
    const auto settle = [self, backend](bool confirmed) {
        if (!self)
            return;
        self->m_confirmDeleteAll = false;
        if (confirmed)
            backend->deleteAll();
    };
    QMessageBox* box = DestructiveConfirmation::open(
        this, L("Supprimer tous les modèles locaux ?"), L("Ils se retéléchargeront au prochain usage."), L("Supprimer"),
        [settle] { settle(true); }, [settle] { settle(false); });
    box->setObjectName(QStringLiteral("confirmDeleteAll"));
}

} // namespace tirn

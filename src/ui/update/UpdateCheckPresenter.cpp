/*
 * Shows the outcome of each finished update check in a non-modal message box, keeping track of the
 * current one.
 */
#include "ui/update/UpdateCheckPresenter.h"

#include "base/Localization.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace tirn {

UpdateCheckPresenter::UpdateCheckPresenter(SoftwareUpdater& updater, QObject* parent) : QObject(parent)
{
    connect(&updater, &SoftwareUpdater::updateCheckFinished, this, &UpdateCheckPresenter::present);
}

void UpdateCheckPresenter::present(const UpdateCheckResult& result)
{
    // A box the user closed has deleted itself, which clears the guarded pointer, so only a box
    // still alive is closed here.
    if (m_box)
        m_box->close();
    const QMessageBox::Icon icon =
        result.kind == UpdateCheckResult::Kind::failed ? QMessageBox::Warning : QMessageBox::Information;
    auto* box = new QMessageBox(icon, L("Mises à jour"), result.title());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(result.message());
    box->setTextFormat(Qt::PlainText);
    box->addButton(QMessageBox::Ok);
    if (result.kind == UpdateCheckResult::Kind::updateAvailable && result.pageUrl) {
        QPushButton* open = box->addButton(L("Voir la nouvelle version"), QMessageBox::ActionRole);
        // Copied because the click comes long after `result`, a reference, may have gone.
        const QUrl page = *result.pageUrl;
        connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
    }
    m_box = box;
    box->show();
}

} // namespace tirn

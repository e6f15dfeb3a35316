#include "ui/common/DestructiveConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace tirn {

namespace {

QAbstractButton* buttonWithRole(const QMessageBox* box, QMessageBox::ButtonRole role)
{
    if (!box)
        return nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == role)
            return button;
    return nullptr;
}

} // namespace

QMessageBox* DestructiveConfirmation::open(QWidget* parent, const QString& title, const QString& message,
                                           const QString& destructiveLabel, std::function<void()> onConfirm,
                                           std::function<void()> onCancel)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box->setInformativeText(message);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(destructiveLabel, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QObject::tr("Annuler"), QMessageBox::RejectRole);
    // Return must not destroy anything: the safe button is the default one.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, onConfirm = std::move(onConfirm),
                                                       onCancel = std::move(onCancel)] {
        if (box->clickedButton() == confirm) {
            if (onConfirm)
                onConfirm();
        } else if (onCancel) {
            onCancel();
        }
    });
    box->open();
    return box;
}

QAbstractButton* DestructiveConfirmation::confirmButton(const QMessageBox* box)
{
    return buttonWithRole(box, QMessageBox::DestructiveRole);
}

QAbstractButton* DestructiveConfirmation::cancelButton(const QMessageBox* box)
{
    return buttonWithRole(box, QMessageBox::RejectRole);
}

} // namespace tirn

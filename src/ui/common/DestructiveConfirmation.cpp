#include "ui/common/DestructiveConfirmation.h"

#include "ui/common/QuestionKeyGuard.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace tirn {

namespace {
// What a title bar spends besides its text: icon, close, maximise and minimise buttons.
constexpr int titleBarButtonsWidth = 160;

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
    // The box sizes itself for its text only: a short message would leave the window manager
    // too narrow a title bar, and the question in it cut. Room for the title and the bar's
    // own buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title);
        grid->addItem(new QSpacerItem(titleWidth + titleBarButtonsWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(destructiveLabel, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QObject::tr("Annuler"), QMessageBox::RejectRole);
    // Return must not destroy anything: the safe button is the default one.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Keys typed ahead for the screen underneath, before the question is there to be read,
    // answer nothing; the arrows never take the focus off the safe button.
    QuestionKeyGuard::install(box);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, confirm, onConfirm = std::move(onConfirm), onCancel = std::move(onCancel)] {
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

bool DestructiveConfirmation::takesKeys(const QMessageBox* box)
{
    return QuestionKeyGuard::takesKeys(box);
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

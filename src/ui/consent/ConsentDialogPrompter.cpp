#include "ui/consent/ConsentDialogPrompter.h"

#include "ui/consent/ConsentDialog.h"

#include <qcoro/qcorosignal.h>

namespace tirn {

ConsentDialogPrompter::ConsentDialogPrompter(QObject* parent) : QObject(parent)
{
}

ConsentDialogPrompter::~ConsentDialogPrompter()
{
    // Resumes the waiting task with "declined"; it must not wait for an answer forever.
    if (m_open)
        m_open->done(-1);
}

QCoro::Task<int> ConsentDialogPrompter::ask(ConsentQuestion question)
{
    QPointer<ConsentDialog> dialog(new ConsentDialog(question));
    m_open = dialog;
    dialog->present();
    Q_EMIT questionShown(dialog);
    // The form with a time-out, because it yields no value rather than failing when the
    // dialog is already gone.
    ConsentDialog* shown = dialog.data();
    const std::chrono::milliseconds never(-1);
    co_await qCoro(shown, &QDialog::finished, never);
    int answer = -1;
    if (dialog) {
        answer = dialog->answer();
        // Deleted later: the dialog is still inside its own button's click when this runs.
        dialog->deleteLater();
    }
    co_return answer;
}

} // namespace tirn

#include "ui/consent/ConsentDialogPrompter.h"

#include "base/TimerTimeout.h"
#include "platform/FrontmostApplication.h"
#include "ui/common/OwnWindows.h"
#include "ui/consent/ConsentDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace tirn {

namespace {

// A pause of `pause` on the event loop (zero: one turn of it).
QCoro::Task<> loopTurn(std::chrono::milliseconds pause)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(pause);
    TimerTimeout timeout(timer);
    co_await timeout;
}

// Whether `window` is one of the application's own screens (a question, the main window).
bool isOwnWindow(quint64 window)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->internalWinId() == WId(window))
            return OwnWindows::isOurs(top);
    return false;
}

} // namespace

ConsentDialogPrompter::ConsentDialogPrompter(QObject* parent) : QObject(parent)
{
}

ConsentDialogPrompter::~ConsentDialogPrompter()
{
    // Resumes the waiting task with "declined"; it must not wait for an answer forever. The
    // dialog goes later: the task is resumed from the event loop, through the dialog.
    if (m_open)
        m_open->done(-1);
    if (m_dialog)
        m_dialog.release()->deleteLater();
}

ConsentDialog* ConsentDialogPrompter::dialogFor(const ConsentQuestion& question)
{
    if (!m_dialog) {
        m_dialog = std::make_unique<ConsentDialog>(question);
        return m_dialog.get();
    }
    if (!m_dialog->isVisible()) {
        m_dialog->setQuestion(question);
        return m_dialog.get();
    }
    // Only when a caller asks beside the consent centre's one question at a time.
    auto* own = new ConsentDialog(question);
    own->setAttribute(Qt::WA_DeleteOnClose);
    return own;
}

QCoro::Task<int> ConsentDialogPrompter::ask(ConsentQuestion question)
{
    // Where the user was when the question came up, which it leaves the keyboard.
    const std::optional<quint64> before = m_frontmost ? m_frontmost->activeWindow() : std::nullopt;
    QPointer<ConsentDialogPrompter> self(this);
    QPointer<ConsentDialog> dialog(dialogFor(question));
    m_open = dialog;
    dialog->present();
    Q_EMIT questionShown(dialog);
    // The form with a time-out, because it yields no value rather than failing when the
    // dialog is already gone.
    ConsentDialog* shown = dialog.data();
    const std::chrono::milliseconds never(-1);
    co_await qCoro(shown, &QDialog::finished, never);
    const int answer = dialog ? dialog->answer() : -1;
    if (!self)
        co_return answer; // the prompter went with the run
    if (m_open == dialog)
        m_open = nullptr;
    // Goes on from the event loop: the dialog may still be inside the click that answered it.
    QCoro::Task<> turning = loopTurn(std::chrono::milliseconds(0));
    co_await turning;
    if (!self)
        co_return answer;
    QCoro::Task<> returning = giveFocusBack(before);
    co_await returning;
    co_return answer;
}

QCoro::Task<> ConsentDialogPrompter::giveFocusBack(std::optional<quint64> window)
{
    if (!window || !m_frontmost || isOwnWindow(*window))
        co_return;
    QPointer<ConsentDialogPrompter> self(this);
    const quint64 target = *window;
    QElapsedTimer waited;
    waited.start();
    bool asked = false;
    // The click that answered gave the question the keyboard; once it closes, the window
    // manager may hand it to another of our windows rather than back.
    while (self && waited.elapsed() < focusReturnWait.count()) {
        const bool back = !OwnWindows::haveFocus() && m_frontmost->activeWindow() == target;
        if (back)
            co_return;
        if (!asked) {
            m_frontmost->giveFocusTo(target);
            asked = true;
        }
        QCoro::Task<> pausing = loopTurn(std::chrono::milliseconds(20));
        co_await pausing;
    }
}

} // namespace tirn

#pragma once

#include "platform/ConsentPrompter.h"
#include "ui/consent/ConsentDialog.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace tirn {

class FrontmostApplication;

// Puts each consent question to the user in a `ConsentDialog` and resumes the asking task
// when the dialog closes; the event loop keeps running meanwhile (no nested loop). The run's
// questions share one dialog, which lives as long as the prompter. A question still open when
// the prompter goes away is closed and counts as declined.
//
// Once answered, the keyboard goes back to the window that had it when the question came up
// (a click on the question took it), before the asking task goes on: the dictation that asked
// is pasted where it was dictated, not only copied because one of our windows is in front.
class ConsentDialogPrompter : public QObject, public ConsentPrompter {
    Q_OBJECT
public:
    explicit ConsentDialogPrompter(QObject* parent = nullptr);
    ~ConsentDialogPrompter() override;

    // Where the window in front is read and given the keyboard back; none: left as it is.
    void setFrontmost(FrontmostApplication* frontmost) { m_frontmost = frontmost; }

    QCoro::Task<int> ask(ConsentQuestion question) override;

    // The question on screen; null when none is.
    ConsentDialog* openDialog() const { return m_open.data(); }

    // How long the asking task waits at most for the keyboard to be back after an answer.
    static constexpr std::chrono::milliseconds focusReturnWait{1000};

Q_SIGNALS:
    void questionShown(tirn::ConsentDialog* dialog);

private:
    // The run's dialog, with `question` in it; a dialog of its own when the run's is on screen.
    ConsentDialog* dialogFor(const ConsentQuestion& question);
    QCoro::Task<> giveFocusBack(std::optional<quint64> window);

    std::unique_ptr<ConsentDialog> m_dialog;
    QPointer<ConsentDialog> m_open;
    FrontmostApplication* m_frontmost = nullptr;
};

} // namespace tirn

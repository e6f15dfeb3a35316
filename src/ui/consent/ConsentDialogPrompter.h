#pragma once

#include "platform/ConsentPrompter.h"
#include "ui/consent/ConsentDialog.h"

#include <QObject>
#include <QPointer>

namespace tirn {

// Puts each consent question to the user in a `ConsentDialog` and resumes the asking task
// when the dialog closes; the event loop keeps running meanwhile (no nested loop). A
// question still open when the prompter goes away is closed and counts as declined.
class ConsentDialogPrompter : public QObject, public ConsentPrompter {
    Q_OBJECT
public:
    explicit ConsentDialogPrompter(QObject* parent = nullptr);
    ~ConsentDialogPrompter() override;

    QCoro::Task<int> ask(ConsentQuestion question) override;

    // The question on screen; null when none is.
    ConsentDialog* openDialog() const { return m_open.data(); }

Q_SIGNALS:
    void questionShown(tirn::ConsentDialog* dialog);

private:
    QPointer<ConsentDialog> m_open;
};

} // namespace tirn

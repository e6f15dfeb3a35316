#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tirn {

// The question put to the user before dictations go to an outside vendor.
struct ConsentQuestion {
    QString messageText;
    QString informativeText;
    QStringList buttons; // in order; the first one is the default and the only "yes"
};

// Shows a modal question and resumes when the user has answered. The screens install the
// real one at start-up; until then every question reads as declined, so nothing leaves the
// machine without an answer. Main thread only.
class ConsentPrompter {
public:
    virtual ~ConsentPrompter() = default;
    // The index of the button that closed the question, or -1 when it was closed otherwise.
    virtual QCoro::Task<int> ask(ConsentQuestion question) = 0;

    static ConsentPrompter& current();
    // Takes no ownership; nullptr restores the default that declines.
    static void setCurrent(ConsentPrompter* prompter);
};

} // namespace tirn

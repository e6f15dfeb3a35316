#pragma once

#include <QObject>

#include <functional>

#include <qcoro/qcorotask.h>

namespace tirn {

// A task that nobody awaits: it runs from now until its end on its own (its result, if any,
// goes unread).
template <typename T>
void startDetached(QCoro::Task<T> task)
{
    Q_UNUSED(task);
}

// Starts the task that `make` creates on the next turn of the event loop, and not at all once
// `context` is gone. `make` only creates the task: a coroutine keeps what it needs in its own
// parameters, never in the captures of a lambda that is gone when it resumes.
void launchDetached(QObject* context, std::function<QCoro::Task<>()> make);

} // namespace tirn

#pragma once

#include "base/CancellationToken.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace tirn {

class TaskFinishNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// A piece of work started once whose result any number of callers may wait for, each
// receiving a copy. It runs on the thread that started it. Cancelling only raises the
// work's cancellation token: the work decides when to stop, and the task counts as
// finished only when it has. Copies share one task.
template <typename T>
class SharedTask {
public:
    using Body = std::function<QCoro::Task<T>(CancellationToken)>;

    static SharedTask start(Body body)
    {
        SharedTask task;
        run(task.d, std::move(body));
        return task;
    }

    bool isFinished() const { return d->value.has_value(); }
    void cancel() const { d->token.cancel(); }
    bool isCancelled() const { return d->token.isCancelled(); }
    bool sameTask(const SharedTask& other) const { return d == other.d; }

    QCoro::Task<T> result() const
    {
        auto state = d;
        if (!state->value)
            co_await qCoro(&state->notifier, &TaskFinishNotifier::finished);
        // A copy for each waiter: handing the stored value itself to co_return would let
        // the task machinery move it away from the waiters that come after.
        T copy = *state->value;
        co_return copy;
    }

    // Emits `finished` once, when the work has ended.
    const TaskFinishNotifier* notifier() const { return &d->notifier; }

private:
    struct State {
        std::optional<T> value;
        CancellationToken token;
        TaskFinishNotifier notifier;
    };

    SharedTask() : d(std::make_shared<State>()) {}

    static QCoro::Task<> run(std::shared_ptr<State> state, Body body)
    {
        T value = co_await body(state->token);
        state->value.emplace(std::move(value));
        Q_EMIT state->notifier.finished();
    }

    std::shared_ptr<State> d;
};

} // namespace tirn

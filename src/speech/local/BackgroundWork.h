#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "base/WorkerPool.h"
#include "speech/local/SharedTask.h"

#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tirn {

// Runs blocking work (model loading, decoding, recognition) on the thread pool and resumes
// the caller on its own thread with the result. An exception thrown by the work becomes a
// failure: nothing thrown crosses back into the caller's coroutine.
template <typename T>
QCoro::Task<Expected<T, Failure>> runInBackground(std::function<Expected<T, Failure>()> work)
{
    using R = Expected<T, Failure>;
    struct State {
        std::optional<R> result;
        TaskFinishNotifier done;
    };
    auto state = std::make_shared<State>();
    workerPool().start([state, work = std::move(work)] {
        std::optional<R> r;
        try {
            r.emplace(work());
        } catch (const std::exception& e) {
            r.emplace(unexpected(Failure::other(QStringLiteral("RecognizerException"), QString::fromUtf8(e.what()))));
        } catch (...) {
            r.emplace(
                unexpected(Failure::other(QStringLiteral("RecognizerException"), QStringLiteral("unknown exception"))));
        }
        QMetaObject::invokeMethod(
            &state->done,
            [state, r = std::move(r)]() mutable {
                state->result = std::move(r);
                Q_EMIT state->done.finished();
            },
            Qt::QueuedConnection);
    });
    co_await qCoro(&state->done, &TaskFinishNotifier::finished);
    co_return std::move(*state->result);
}

} // namespace tirn

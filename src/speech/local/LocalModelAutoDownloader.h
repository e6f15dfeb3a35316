#pragma once

#include "core/Failure.h"
#include "speech/local/SharedTask.h"

#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

namespace tirn {

// Waits until `notifier` reports the end of a task or `limit` passes, whichever comes
// first; true when the task ended in time. Never cancels anything.
QCoro::Task<bool> awaitFinishWithin(const TaskFinishNotifier* notifier, std::chrono::milliseconds limit);

// Gives a running task a bounded time to end: true when it ended within `timeoutSeconds`,
// false otherwise. The task is not cancelled and keeps running after a false answer.
template <typename T>
QCoro::Task<bool> awaitCompletion(SharedTask<T> task, double timeoutSeconds)
{
    if (task.isFinished())
        co_return true;
    const auto limit = std::chrono::milliseconds(qint64(std::max(0.0, timeoutSeconds) * 1000.0));
    // Holding the copy keeps the task's notifier alive while we wait on it.
    const bool ended = co_await awaitFinishWithin(task.notifier(), limit);
    co_return ended || task.isFinished();
}

// What the on-device model downloads share with the automatic download of the modes'
// models.
class LocalModelAutoDownloader {
public:
    // True for a cancelled download or request, false for a real failure.
    static bool isCancellation(const Failure& error);
    // Removes the leftovers of an interrupted download (".partial" and ".etag" files)
    // anywhere under `folder`. Never fails.
    static void removePartialDownloads(const QString& folder);
};

} // namespace tirn

#pragma once

#include "dictation/DictationControls.h"
#include "model/TranscriptionMode.h"

#include <QStringList>

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace tirn::test {

// A dictation controller that only keeps a journal: "start", "stop", "cancel", "busy" (a press
// answered as refused) and "select:<mode name>". A start takes `startDelay` (the microphone opening) and then records,
// unless `refuseStarts` is set.
class FakeDictationControls : public DictationControls {
public:
    RecordingState state() const override { return currentState; }
    ModelContext* modelContext() const override { return context; }

    QCoro::Task<> startFromHotkey() override
    {
        journal.append(QStringLiteral("start"));
        const std::chrono::milliseconds delay = startDelay;
        co_await QCoro::sleepFor(delay);
        if (!refuseStarts)
            currentState = RecordingState::recording;
    }

    QCoro::Task<> stop() override
    {
        journal.append(QStringLiteral("stop"));
        currentState = RecordingState::finished;
        co_return;
    }

    void cancel() override
    {
        journal.append(QStringLiteral("cancel"));
        currentState = RecordingState::idle;
    }

    void answerBusyPress() override { journal.append(QStringLiteral("busy")); }

    void selectMode(const TranscriptionMode& mode) override
    {
        journal.append(QStringLiteral("select:") + mode.name);
        selectedModeID = mode.id;
    }

    RecordingState currentState = RecordingState::idle;
    ModelContext* context = nullptr;
    std::chrono::milliseconds startDelay{20};
    bool refuseStarts = false;
    QStringList journal;
    QUuid selectedModeID;
};

} // namespace tirn::test
